-- Runs as the installer (a superuser): the objects belong to the extension.
--
-- Of the extension's packages the network sessions need only the Oracle-compatible
-- functions of the schema "oracle" (NVL, DECODE, TO_DATE, ...). The others are closed to
-- everybody but the superuser: pipes and alerts are shared by every session of the
-- database and would carry messages from one network to another, and the file package
-- reaches the server's files.
DO $$
DECLARE
    v_ext oid := (SELECT oid FROM pg_catalog.pg_extension WHERE extname = 'orafce');
    r record;
BEGIN
    IF v_ext IS NULL THEN
        RETURN;
    END IF;
    FOR r IN SELECT DISTINCT n.nspname
               FROM pg_catalog.pg_depend d
               JOIN pg_catalog.pg_proc p ON p.oid = d.objid AND d.classid = 'pg_catalog.pg_proc'::regclass
               JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace
              WHERE d.refobjid = v_ext AND d.deptype = 'e'
                AND n.nspname NOT IN ('oracle', 'pg_catalog', 'public')
    LOOP
        EXECUTE format('REVOKE ALL ON SCHEMA %I FROM PUBLIC', r.nspname);
        EXECUTE format('REVOKE ALL ON ALL FUNCTIONS IN SCHEMA %I FROM PUBLIC', r.nspname);
        EXECUTE format('REVOKE ALL ON ALL TABLES IN SCHEMA %I FROM PUBLIC', r.nspname);
        EXECUTE format('REVOKE ALL ON ALL SEQUENCES IN SCHEMA %I FROM PUBLIC', r.nspname);
    END LOOP;
END
$$;
