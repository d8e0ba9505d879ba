-- The binding of a network connection to its user without waiting for other logins: the
-- connection is checked by its own pid (pg_stat_get_activity(pid)), and the bindings of ended
-- connections are cleared without waiting for a login that clears them at the same time (SKIP
-- LOCKED: each row is cleared by one of them). Before, logins at once queued behind each
-- other on those rows.
SET ROLE mossbridge_owner;
SET search_path = mossbridge, oracle, public, pg_catalog;

CREATE OR REPLACE FUNCTION bind_session(p_pid integer, p_user_id bigint, p_client_addr text, p_app_name text)
RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = mossbridge, pg_catalog, pg_temp AS $$
DECLARE
    v_user app_users%ROWTYPE;
    v_role name;
BEGIN
    SELECT u.* INTO v_user FROM app_users u WHERE u.id = p_user_id AND u.enabled = 1;
    SELECT n.db_role INTO v_role FROM nw_network n WHERE n.code = upper(v_user.logindomain);
    IF v_role IS NULL OR NOT EXISTS (SELECT 1 FROM pg_stat_get_activity(p_pid) a
                                      WHERE a.pid = p_pid AND pg_get_userbyid(a.usesysid) = v_role) THEN
        RAISE EXCEPTION 'No connection % of the network of user %', p_pid, p_user_id
            USING ERRCODE = 'insufficient_privilege';
    END IF;
    -- Bindings of connections that have ended; a row another login is clearing is its own.
    DELETE FROM app_session s
     WHERE s.pid IN (SELECT d.pid FROM app_session d
                      WHERE d.pid <> p_pid
                        AND NOT EXISTS (SELECT 1 FROM pg_stat_activity a WHERE a.pid = d.pid)
                        FOR UPDATE SKIP LOCKED);
    INSERT INTO app_session (pid, db_role, user_id, user_name, client_addr, app_name)
    VALUES (p_pid, v_role, v_user.id, v_user.username, left(p_client_addr, 200), left(p_app_name, 50))
    ON CONFLICT (pid) DO UPDATE
        SET db_role = EXCLUDED.db_role, user_id = EXCLUDED.user_id, user_name = EXCLUDED.user_name,
            client_addr = EXCLUDED.client_addr, app_name = EXCLUDED.app_name, bound = now();
END
$$;
