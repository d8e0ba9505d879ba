-- A network session that may insert into a table may also draw the numbers its columns
-- take by default: without the sequence's rights the insert fails although the table is
-- granted. Every sequence named in a default of such a table is granted, and the same
-- sequences are what the client draws directly (seq_x.NEXTVAL) before it inserts.
SET ROLE mossbridge_owner;
SET search_path = mossbridge, oracle, public, pg_catalog;

DO $$
DECLARE
    s record;
BEGIN
    FOR s IN SELECT DISTINCT seq.oid::regclass AS name
               FROM pg_catalog.pg_attrdef d
               JOIN pg_catalog.pg_depend dep ON dep.classid = 'pg_catalog.pg_attrdef'::regclass
                                            AND dep.objid = d.oid
                                            AND dep.refclassid = 'pg_catalog.pg_class'::regclass
               JOIN pg_catalog.pg_class seq ON seq.oid = dep.refobjid AND seq.relkind = 'S'
              WHERE pg_catalog.has_table_privilege('mossbridge_network', d.adrelid, 'INSERT')
    LOOP
        EXECUTE format('GRANT USAGE, SELECT ON SEQUENCE %s TO mossbridge_network', s.name);
    END LOOP;
END
$$;

RESET ROLE;
