-- Runs as the installer (a superuser or a role with CREATEROLE).
--
-- A network role logs in only as appserver's network connection, through the database's
-- local socket (peer authentication). A password is never its way in: every network role
-- has its password expire at once (VALID UNTIL), which the role itself cannot change, so
-- that a password it sets on itself (ALTER ROLE ... PASSWORD) opens no login by TCP.
-- The authentication rules of the cluster refuse these roles on TCP as well.
DO $$
DECLARE
    r record;
BEGIN
    FOR r IN SELECT m.rolname
               FROM pg_catalog.pg_auth_members am
               JOIN pg_catalog.pg_roles g ON g.oid = am.roleid AND g.rolname = 'mossbridge_network'
               JOIN pg_catalog.pg_roles m ON m.oid = am.member
    LOOP
        EXECUTE format('ALTER ROLE %I PASSWORD NULL VALID UNTIL ''epoch''', r.rolname);
    END LOOP;
END
$$;

SET ROLE mossbridge_owner;
SET search_path = mossbridge, oracle, public, pg_catalog;

-- Networks added from now on get the same.
CREATE OR REPLACE FUNCTION add_network(p_code text, p_name text, p_db_role text DEFAULT NULL) RETURNS bigint
LANGUAGE plpgsql VOLATILE SET search_path = mossbridge, oracle, public, pg_catalog, pg_temp AS $$
DECLARE
    v_role name := coalesce(p_db_role, 'mossbridge_net_' || lower(p_code));
    v_id   bigint;
BEGIN
    IF v_role !~ '^mossbridge_net_[a-z0-9_]+$' THEN
        RAISE EXCEPTION 'Invalid network role name %', v_role;
    END IF;
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = v_role) THEN
        EXECUTE format('CREATE ROLE %I LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE NOREPLICATION '
                       'NOBYPASSRLS IN ROLE mossbridge_network', v_role);
    END IF;
    EXECUTE format('ALTER ROLE %I PASSWORD NULL VALID UNTIL ''epoch''', v_role);
    EXECUTE format('ALTER ROLE %I SET search_path = mossbridge, oracle, public, pg_catalog', v_role);
    SELECT id INTO v_id FROM nw_network WHERE code = upper(p_code);
    IF v_id IS NULL THEN
        INSERT INTO nw_network (code, name, db_role) VALUES (upper(p_code), p_name, v_role)
        RETURNING id INTO v_id;
    ELSE
        UPDATE nw_network SET db_role = v_role WHERE id = v_id;
    END IF;
    RETURN v_id;
END
$$;

RESET ROLE;
