-- A network connection changes only the password of the user bound to it (see
-- 041_session_user_rights.sql). Otherwise any user of a network could try the passwords
-- of the others through change_password, with nothing in the login log.
SET ROLE mossbridge_owner;
SET search_path = mossbridge, oracle, public, pg_catalog;

CREATE OR REPLACE FUNCTION change_password(p_user_id bigint, p_old_password text, p_new_password text)
RETURNS integer
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = mossbridge, oracle, public, pg_catalog, pg_temp AS $$
DECLARE
    v_hash   text;
    v_net    bigint := current_network_id();
    v_domain text;
BEGIN
    IF v_net IS NOT NULL AND p_user_id IS DISTINCT FROM current_app_user_id() THEN
        RETURN 2;
    END IF;
    SELECT u.logindomain, c.password_hash INTO v_domain, v_hash
      FROM app_users u LEFT JOIN app_user_credentials c ON c.user_id = u.id
     WHERE u.id = p_user_id;
    IF v_domain IS NULL THEN
        RETURN 1;
    END IF;
    IF v_net IS NOT NULL AND NOT EXISTS (SELECT 1 FROM nw_network n
                                          WHERE n.id = v_net AND n.code = upper(v_domain)) THEN
        RETURN 2;
    END IF;
    IF v_hash IS NULL OR public.crypt(coalesce(p_old_password, ''), v_hash) <> v_hash THEN
        RETURN 1;
    END IF;
    IF coalesce(p_new_password, '') = '' THEN
        RETURN 2;
    END IF;
    UPDATE app_user_credentials SET password_hash = hash_password(p_new_password), changed = now()
     WHERE user_id = p_user_id;
    RETURN 0;
END
$$;
