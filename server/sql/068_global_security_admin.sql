-- The interface rules (App_Security) and the roles with their tab lists are one set shared
-- by every network: a role's rules and tabs hold for its users in all networks. Changing
-- them is therefore kept to global administrators: users with the Admin role whose account
-- the operator has marked (app_users.global_admin = 1). An administrator of one network
-- still administers that network but no longer changes what every other network sees.
-- No account is marked here; the operator marks the global administrators.
SET ROLE mossbridge_owner;
SET search_path = mossbridge, oracle, public, pg_catalog;

ALTER TABLE app_users ADD COLUMN global_admin integer NOT NULL DEFAULT 0
    CHECK (global_admin IN (0, 1));

-- Whether the user bound to this connection is a global administrator.
CREATE FUNCTION is_global_admin() RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = mossbridge, pg_catalog, pg_temp AS $$
    SELECT mossbridge.is_app_admin()
       AND EXISTS (SELECT 1 FROM mossbridge.app_users u
                    WHERE u.id = mossbridge.current_app_user_id() AND u.global_admin = 1 AND u.enabled = 1)
$$;

-- TG_ARGV[0] names what is refused, for the message the client shows.
CREATE FUNCTION global_admin_only() RETURNS trigger
LANGUAGE plpgsql SET search_path = mossbridge, pg_catalog, pg_temp AS $$
BEGIN
    IF current_network_id() IS NOT NULL AND NOT is_global_admin() THEN
        RAISE EXCEPTION 'Only a global administrator may change %', TG_ARGV[0]
            USING ERRCODE = 'insufficient_privilege';
    END IF;
    RETURN NULL;
END
$$;

DROP TRIGGER app_security_admin_only ON app_security;
DROP TRIGGER app_roles_admin_only ON app_roles;
CREATE TRIGGER app_security_global_admin_only BEFORE INSERT OR UPDATE OR DELETE OR TRUNCATE ON app_security
    FOR EACH STATEMENT EXECUTE FUNCTION global_admin_only('the security rules');
CREATE TRIGGER app_roles_global_admin_only BEFORE INSERT OR UPDATE OR DELETE OR TRUNCATE ON app_roles
    FOR EACH STATEMENT EXECUTE FUNCTION global_admin_only('the roles and their tab lists');

GRANT EXECUTE ON FUNCTION is_global_admin() TO mossbridge_network;
