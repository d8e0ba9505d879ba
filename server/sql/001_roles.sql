-- Roles, extensions and the schema. Runs as a superuser; every later migration switches
-- to mossbridge_owner so that it owns all objects of the schema.
--
-- mossbridge_owner    owns the schema, its tables, functions and views; never logs in.
-- mossbridge_app      appserver's first connection: no table rights, may only call the
--                     login-time functions.
-- mossbridge_network  group of the per-network login roles (nw_network.db_role); holds
--                     the table rights. Row-level security limits each member to its own
--                     network's rows through session_user, which SET ROLE cannot change.
DO $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'mossbridge_owner') THEN
        CREATE ROLE mossbridge_owner NOLOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE;
    END IF;
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'mossbridge_app') THEN
        CREATE ROLE mossbridge_app LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE NOINHERIT;
    END IF;
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'mossbridge_network') THEN
        CREATE ROLE mossbridge_network NOLOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE;
    END IF;
END
$$;

CREATE EXTENSION IF NOT EXISTS orafce;
CREATE EXTENSION IF NOT EXISTS pgcrypto SCHEMA public;

-- Nobody but the owner creates objects anywhere in this database.
REVOKE CREATE ON SCHEMA public FROM PUBLIC;
DO $$
BEGIN
    EXECUTE format('REVOKE ALL ON DATABASE %I FROM PUBLIC', current_database());
    EXECUTE format('GRANT CONNECT, TEMPORARY ON DATABASE %I TO mossbridge_app, mossbridge_network',
                   current_database());
END
$$;

CREATE SCHEMA IF NOT EXISTS mossbridge AUTHORIZATION mossbridge_owner;
REVOKE ALL ON SCHEMA mossbridge FROM PUBLIC;
GRANT USAGE ON SCHEMA mossbridge TO mossbridge_app, mossbridge_network;
GRANT USAGE ON SCHEMA oracle TO mossbridge_owner, mossbridge_app, mossbridge_network;

-- The client's Oracle-dialect SQL resolves unqualified names in this order: our tables,
-- then orafce's Oracle-compatible functions (ahead of the built-ins they replace).
ALTER ROLE mossbridge_owner SET search_path = mossbridge, oracle, public, pg_catalog;
ALTER ROLE mossbridge_app SET search_path = mossbridge, oracle, public, pg_catalog;

-- Functions are not executable by everyone unless granted.
ALTER DEFAULT PRIVILEGES FOR ROLE mossbridge_owner REVOKE EXECUTE ON FUNCTIONS FROM PUBLIC;
