-- Who is logged in on a network connection, kept where the client's own SQL cannot reach
-- it. Every session of a network shares the network's login role, and settings such as
-- mossbridge.user_id can be changed by any statement (set_config), so neither can tell
-- one user from another. appserver binds each network connection it opens to its user
-- through its login role; the change log and the administrator's rights read the binding.
--
-- The interface rules (App_Security) and the roles' tab lists are shared by all networks:
-- only an administrator (a user with a role named Admin) changes them. The code lists of
-- qv_string are changed only in the rows of the session's own network (SKEY = its code).
SET ROLE mossbridge_owner;
SET search_path = mossbridge, oracle, public, pg_catalog;

CREATE TABLE app_session (
    pid         integer PRIMARY KEY,
    db_role     name NOT NULL,
    user_id     bigint NOT NULL REFERENCES app_users(id) ON DELETE CASCADE,
    user_name   varchar(32),
    client_addr varchar(200),
    app_name    varchar(50),
    bound       timestamptz NOT NULL DEFAULT now()
);

-- Binds the network connection of backend p_pid to a user. Only for appserver's login
-- role, and only to a connection of the user's own network role.
CREATE FUNCTION bind_session(p_pid integer, p_user_id bigint, p_client_addr text, p_app_name text)
RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = mossbridge, pg_catalog, pg_temp AS $$
DECLARE
    v_user app_users%ROWTYPE;
    v_role name;
BEGIN
    SELECT u.* INTO v_user FROM app_users u WHERE u.id = p_user_id AND u.enabled = 1;
    SELECT n.db_role INTO v_role FROM nw_network n WHERE n.code = upper(v_user.logindomain);
    IF v_role IS NULL OR NOT EXISTS (SELECT 1 FROM pg_stat_activity a
                                      WHERE a.pid = p_pid AND a.usename = v_role) THEN
        RAISE EXCEPTION 'No connection % of the network of user %', p_pid, p_user_id
            USING ERRCODE = 'insufficient_privilege';
    END IF;
    -- Bindings of connections that have ended.
    DELETE FROM app_session s WHERE NOT EXISTS (SELECT 1 FROM pg_stat_activity a WHERE a.pid = s.pid);
    INSERT INTO app_session (pid, db_role, user_id, user_name, client_addr, app_name)
    VALUES (p_pid, v_role, v_user.id, v_user.username, left(p_client_addr, 200), left(p_app_name, 50))
    ON CONFLICT (pid) DO UPDATE
        SET db_role = EXCLUDED.db_role, user_id = EXCLUDED.user_id, user_name = EXCLUDED.user_name,
            client_addr = EXCLUDED.client_addr, app_name = EXCLUDED.app_name, bound = now();
END
$$;

-- The user bound to this connection; NULL when none is.
CREATE FUNCTION current_app_user_id() RETURNS bigint
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = mossbridge, pg_catalog, pg_temp AS $$
    SELECT s.user_id FROM mossbridge.app_session s WHERE s.pid = pg_backend_pid() AND s.db_role = session_user
$$;

-- Whether the bound user has a role named Admin.
CREATE FUNCTION is_app_admin() RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = mossbridge, pg_catalog, pg_temp AS $$
    SELECT EXISTS (SELECT 1 FROM mossbridge.app_access aa
                     JOIN mossbridge.app_roles r ON r.id = aa.roleid AND r.appid = aa.appid
                    WHERE aa.userid = mossbridge.current_app_user_id() AND upper(r.role) = 'ADMIN')
$$;

CREATE FUNCTION admin_only() RETURNS trigger
LANGUAGE plpgsql SET search_path = mossbridge, pg_catalog, pg_temp AS $$
BEGIN
    IF current_network_id() IS NOT NULL AND NOT is_app_admin() THEN
        RAISE EXCEPTION 'Only an administrator may change %', TG_TABLE_NAME
            USING ERRCODE = 'insufficient_privilege';
    END IF;
    RETURN NULL;
END
$$;
CREATE TRIGGER app_security_admin_only BEFORE INSERT OR UPDATE OR DELETE OR TRUNCATE ON app_security
    FOR EACH STATEMENT EXECUTE FUNCTION admin_only();
CREATE TRIGGER app_roles_admin_only BEFORE INSERT OR UPDATE OR DELETE OR TRUNCATE ON app_roles
    FOR EACH STATEMENT EXECUTE FUNCTION admin_only();

GRANT EXECUTE ON FUNCTION bind_session(integer, bigint, text, text) TO mossbridge_app;
GRANT EXECUTE ON FUNCTION current_app_user_id(), is_app_admin() TO mossbridge_network;

-- qv_string: every network reads all rows; each writes only its own.
ALTER TABLE qv_string ENABLE ROW LEVEL SECURITY;
CREATE POLICY qv_string_read ON qv_string FOR SELECT USING (true);
CREATE POLICY qv_string_own_insert ON qv_string FOR INSERT
    WITH CHECK (skey = (SELECT n.code FROM nw_network n WHERE n.id = (SELECT current_network_id())));
CREATE POLICY qv_string_own_update ON qv_string FOR UPDATE
    USING (skey = (SELECT n.code FROM nw_network n WHERE n.id = (SELECT current_network_id())))
    WITH CHECK (skey = (SELECT n.code FROM nw_network n WHERE n.id = (SELECT current_network_id())));
CREATE POLICY qv_string_own_delete ON qv_string FOR DELETE
    USING (skey = (SELECT n.code FROM nw_network n WHERE n.id = (SELECT current_network_id())));

-- The change log names the bound user, address and program; the settings serve only
-- connections that no user is bound to (the installer's, a tool's).
CREATE OR REPLACE FUNCTION translog_write() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = mossbridge, oracle, public, pg_catalog, pg_temp AS $$
DECLARE
    v_old   jsonb := CASE WHEN TG_OP <> 'INSERT' THEN to_jsonb(OLD) END;
    v_new   jsonb := CASE WHEN TG_OP <> 'DELETE' THEN to_jsonb(NEW) END;
    v_row   jsonb := coalesce(v_new, v_old);
    v_oldc  jsonb := '{}';
    v_newc  jsonb := '{}';
    v_notes text := '';
    v_key   text;
    v_car   bigint;
    v_net   bigint;
    v_pool  bigint;
    v_uid   text;
    v_uname text;
    v_addr  text;
    v_app   text;
    v_bound app_session%ROWTYPE;
BEGIN
    -- Bulk loads by the installer may skip the log; a network session never can.
    IF current_setting('mossbridge.bulk_load', true) = 'on' AND current_network_id() IS NULL THEN
        RETURN NULL;
    END IF;
    FOR v_key IN SELECT k FROM jsonb_object_keys(v_row) k LOOP
        IF TG_OP = 'UPDATE' AND (v_old -> v_key) IS NOT DISTINCT FROM (v_new -> v_key) THEN
            CONTINUE;
        END IF;
        IF TG_OP = 'INSERT' AND jsonb_typeof(v_new -> v_key) = 'null' THEN
            CONTINUE;
        END IF;
        IF TG_OP = 'DELETE' AND jsonb_typeof(v_old -> v_key) = 'null' THEN
            CONTINUE;
        END IF;
        IF v_old IS NOT NULL THEN v_oldc := v_oldc || jsonb_build_object(upper(v_key), v_old -> v_key); END IF;
        IF v_new IS NOT NULL THEN v_newc := v_newc || jsonb_build_object(upper(v_key), v_new -> v_key); END IF;
        v_notes := v_notes || CASE WHEN v_notes = '' THEN '' ELSE ', ' END || upper(v_key) || ':= "'
                   || coalesce(coalesce(v_new, v_old) ->> v_key, '') || '"';
    END LOOP;
    IF TG_OP = 'UPDATE' AND v_newc = '{}' THEN
        RETURN NULL;
    END IF;

    IF TG_TABLE_NAME = 'nw_assignment' THEN
        v_car := (v_row ->> 'id')::bigint;
        v_net := (v_row ->> 'network_id')::bigint;
        v_pool := (v_row ->> 'pool_id')::bigint;
    ELSE
        v_car := (v_row ->> 'assignment_id')::bigint;
        SELECT a.network_id, a.pool_id INTO v_net, v_pool FROM nw_assignment a WHERE a.id = v_car;
        IF position('ASSIGNMENT_ID:= ' IN v_notes) = 0 THEN
            v_notes := 'ASSIGNMENT_ID:= "' || v_car || '", ' || v_notes;
        END IF;
    END IF;
    SELECT s.* INTO v_bound FROM app_session s WHERE s.pid = pg_backend_pid() AND s.db_role = session_user;
    IF v_bound.user_id IS NOT NULL THEN
        v_uid := v_bound.user_id::text;
        v_uname := v_bound.user_name;
        v_addr := v_bound.client_addr;
        v_app := v_bound.app_name;
    ELSE
        v_uid := current_setting('mossbridge.user_id', true);
        v_uname := current_setting('mossbridge.user_name', true);
        v_addr := current_setting('mossbridge.client_addr', true);
        v_app := current_setting('mossbridge.app_name', true);
    END IF;

    INSERT INTO nw_translog (network_id, userid, username, edittype, fk_type, fk_id, altkey, notes,
                             pool_id, appname, whystring, ipaddress, macaddress, old_values, new_values,
                             assignment_id)
    VALUES (coalesce(current_network_id(), v_net),
            CASE WHEN v_uid ~ '^[0-9]{1,18}$' THEN v_uid::bigint END,
            left(nullif(v_uname, ''), 32),
            CASE TG_OP WHEN 'INSERT' THEN 'INS' WHEN 'UPDATE' THEN 'UPD' ELSE 'DEL' END,
            upper(TG_TABLE_NAME),
            CASE WHEN TG_TABLE_NAME = 'nw_assignment_charge' THEN v_car ELSE (v_row ->> 'id')::bigint END,
            CASE WHEN TG_TABLE_NAME = 'nw_assignment_charge' THEN left(v_row ->> 'charge_type', 16) END,
            left(v_notes, 4000),
            v_pool,
            left(nullif(v_app, ''), 50),
            left(nullif(current_setting('mossbridge.why_string', true), ''), 100),
            left(nullif(v_addr, ''), 20),
            left(nullif(current_setting('mossbridge.mac_addresses', true), ''), 100),
            CASE WHEN TG_OP <> 'INSERT' THEN v_oldc END,
            CASE WHEN TG_OP <> 'DELETE' THEN v_newc END,
            v_car);
    RETURN NULL;
END
$$;
