-- Runs as the installer (a superuser): it changes rights on the database and on objects
-- of extensions that mossbridge_owner does not own.
--
-- A temporary table, function or trigger of a session takes part in whatever runs in
-- that session, also in functions that run with other rights: orafce's dbms_alert.signal
-- runs as the superuser that installed the extension and inserts into a table named
-- ora_alerts found through the search path, where pg_temp comes first; a session's own
-- temporary ora_alerts with a trigger would run the session's code as a superuser.
-- Neither the client nor appserver needs temporary objects: the network sessions and the
-- login role create none, and no superuser's function runs for them.
DO $$
BEGIN
    EXECUTE format('REVOKE TEMPORARY ON DATABASE %I FROM PUBLIC, mossbridge_app, mossbridge_network',
                   current_database());
END
$$;

DO $$
DECLARE
    f record;
BEGIN
    FOR f IN SELECT p.oid::regprocedure AS sig
               FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_roles r ON r.oid = p.proowner
              WHERE p.prosecdef AND r.rolsuper
                AND p.pronamespace NOT IN ('pg_catalog'::regnamespace, 'information_schema'::regnamespace)
    LOOP
        EXECUTE format('REVOKE EXECUTE ON FUNCTION %s FROM PUBLIC', f.sig);
    END LOOP;
END
$$;
