-- Runs as the installer (a superuser): the functions are PostgreSQL's own.
--
-- Advisory locks live in the lock table that every session of the server shares, and any
-- number of keys can be taken: one session that takes locks in a loop fills it, and until
-- it lets go the other sessions' statements and logins, an operator's psql included, fail
-- with "out of shared memory". A session-level advisory lock also outlives the request that
-- took it. Neither the client nor appserver uses them; the schema's own functions that do
-- (the orgbox links' transaction-level lock) run as the owner. So only the owner may take
-- them; for everybody else they are refused as missing rights.
DO $$
DECLARE
    f record;
BEGIN
    FOR f IN SELECT p.oid::regprocedure AS sig
               FROM pg_catalog.pg_proc p
              WHERE p.pronamespace = 'pg_catalog'::regnamespace
                AND p.proname ~ '^pg_(try_)?advisory_(xact_)?lock(_shared)?$'
    LOOP
        EXECUTE format('REVOKE EXECUTE ON FUNCTION %s FROM PUBLIC', f.sig);
        EXECUTE format('GRANT EXECUTE ON FUNCTION %s TO mossbridge_owner', f.sig);
    END LOOP;
END
$$;
