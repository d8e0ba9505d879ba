-- Functions with a fixed search path must not resolve a name to a temporary table of the
-- calling session: pg_temp is searched first for tables unless the path names it. A
-- session could otherwise shadow nw_network_relationship for a function that runs with
-- the owner's rights (and hand a car to any network) or nw_translog (and keep its changes
-- out of the change log). Every such function names pg_temp last.
SET ROLE mossbridge_owner;

DO $$
DECLARE
    f record;
BEGIN
    FOR f IN SELECT p.oid::regprocedure AS sig, substr(c.setting, length('search_path=') + 1) AS path
               FROM pg_catalog.pg_proc p
               CROSS JOIN LATERAL unnest(p.proconfig) AS c(setting)
              WHERE p.pronamespace = 'mossbridge'::regnamespace
                AND c.setting LIKE 'search_path=%'
                AND c.setting NOT LIKE '%pg_temp%'
    LOOP
        EXECUTE format('ALTER FUNCTION %s SET search_path = %s, pg_temp', f.sig, f.path);
    END LOOP;
END
$$;
