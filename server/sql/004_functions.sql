-- Session network, login, passwords, session context and numbering.
SET ROLE mossbridge_owner;
SET search_path = mossbridge, oracle, public, pg_catalog;

-- The network of this session: the nw_network row whose db_role is the login role.
-- session_user is fixed at connection time; neither SET ROLE, SET SESSION AUTHORIZATION
-- (superusers only) nor set_config can change it, so a client's own SQL cannot move a
-- session to another network. NULL for every other login (no network rows visible).
CREATE FUNCTION current_network_id() RETURNS bigint
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = mossbridge, pg_catalog AS $$
    SELECT id FROM mossbridge.nw_network WHERE db_role = session_user
$$;

CREATE FUNCTION hash_password(p_password text) RETURNS text
LANGUAGE sql VOLATILE SET search_path = mossbridge, pg_catalog AS $$
    SELECT public.crypt(p_password, public.gen_salt('bf', 10))
$$;

-- Verifies a login. One row: the user, the network, the network's database role, and
-- refusal = NULL; or refusal = the reason and the other columns NULL. The reason never
-- tells whether the user name or the password was wrong.
CREATE FUNCTION check_login(p_app_name text, p_login_domain text, p_user_name text,
                            p_password text, p_client_addresses text)
RETURNS TABLE (user_id bigint, network_id bigint, db_role text, refusal text)
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = mossbridge, oracle, public, pg_catalog AS $$
DECLARE
    v_app    bigint;
    v_user   app_users%ROWTYPE;
    v_hash   text;
    v_net    nw_network%ROWTYPE;
    v_ok     boolean;
    v_reason text;
BEGIN
    SELECT a.id INTO v_app FROM apps a WHERE upper(a.appname) = upper(p_app_name);
    SELECT u.* INTO v_user FROM app_users u
     WHERE upper(u.logindomain) = upper(p_login_domain) AND upper(u.username) = upper(p_user_name);
    SELECT c.password_hash INTO v_hash FROM app_user_credentials c WHERE c.user_id = v_user.id;
    -- Hash even for an unknown user, so that the answer takes the same time either way.
    v_ok := public.crypt(coalesce(p_password, ''),
                         coalesce(v_hash, public.gen_salt('bf', 10)))
            = coalesce(v_hash, '-');
    SELECT n.* INTO v_net FROM nw_network n WHERE n.code = upper(p_login_domain);

    IF v_app IS NULL THEN
        v_reason := 'Unknown application';
    ELSIF v_user.id IS NULL OR NOT v_ok OR coalesce(p_password, '') = '' THEN
        v_reason := 'Invalid user name or password';
    ELSIF v_user.enabled <> 1 THEN
        v_reason := 'User is disabled';
    ELSIF v_net.id IS NULL OR v_net.db_role IS NULL THEN
        v_reason := 'Login domain is not configured';
    END IF;

    INSERT INTO app_login_log (appname, logindomain, username, client_addr, user_id, outcome)
    VALUES (left(p_app_name, 50), left(p_login_domain, 20), left(p_user_name, 32),
            left(p_client_addresses, 200), CASE WHEN v_reason IS NULL THEN v_user.id END,
            coalesce(v_reason, 'OK'));

    IF v_reason IS NOT NULL THEN
        RETURN QUERY SELECT NULL::bigint, NULL::bigint, NULL::text, v_reason;
    ELSE
        RETURN QUERY SELECT v_user.id, v_net.id, v_net.db_role::text, NULL::text;
    END IF;
END
$$;

-- 0 changed, 1 invalid current password, 2 not changed (empty new password, or a user
-- of another network than the calling network session).
CREATE FUNCTION change_password(p_user_id bigint, p_old_password text, p_new_password text)
RETURNS integer
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = mossbridge, oracle, public, pg_catalog AS $$
DECLARE
    v_hash   text;
    v_net    bigint := current_network_id();
    v_domain text;
BEGIN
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

-- Sets a user's password (administration and seeding; not granted to sessions).
CREATE FUNCTION set_password(p_user_id bigint, p_password text) RETURNS void
LANGUAGE sql VOLATILE SET search_path = mossbridge, pg_catalog AS $$
    INSERT INTO mossbridge.app_user_credentials (user_id, password_hash)
    VALUES (p_user_id, mossbridge.hash_password(p_password))
    ON CONFLICT (user_id) DO UPDATE SET password_hash = EXCLUDED.password_hash, changed = now()
$$;

-- Context for the change log, set by appserver for each session after the login. The
-- change reason may be replaced by the client at any time (coded message 2421).
CREATE FUNCTION set_session_context(p_user_id bigint, p_user_name text, p_client_addr text,
                                    p_app_name text) RETURNS void
LANGUAGE sql VOLATILE AS $$
    SELECT set_config('mossbridge.user_id', coalesce(p_user_id::text, ''), false),
           set_config('mossbridge.user_name', coalesce(p_user_name, ''), false),
           set_config('mossbridge.client_addr', coalesce(p_client_addr, ''), false),
           set_config('mossbridge.app_name', coalesce(p_app_name, ''), false),
           set_config('mossbridge.why_string', coalesce(p_app_name, ''), false)
$$;

CREATE FUNCTION set_change_reason(p_why text) RETURNS void
LANGUAGE sql VOLATILE AS $$
    SELECT set_config('mossbridge.why_string', coalesce(p_why, ''), false)
$$;

-- Next number of a per-network counter. Only for the session's own network or a handler
-- network it may give cars to.
CREATE FUNCTION next_network_number(p_network_id bigint, p_kind text) RETURNS bigint
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = mossbridge, pg_catalog AS $$
DECLARE
    v_me  bigint := current_network_id();
    v_num bigint;
BEGIN
    IF v_me IS NOT NULL AND p_network_id <> v_me AND NOT EXISTS (
            SELECT 1 FROM nw_network_relationship r
             WHERE r.owner_network_id = v_me AND r.handler_network_id = p_network_id) THEN
        RAISE EXCEPTION 'Network % is not available to this session', p_network_id
            USING ERRCODE = 'insufficient_privilege';
    END IF;
    IF p_kind = 'CTRL' THEN
        UPDATE nw_network SET ctrl_num = ctrl_num + 1 WHERE id = p_network_id RETURNING ctrl_num INTO v_num;
    ELSIF p_kind = 'CHECK' THEN
        UPDATE nw_network SET check_num = check_num + 1 WHERE id = p_network_id RETURNING check_num INTO v_num;
    ELSIF p_kind = 'INVOICE' THEN
        UPDATE nw_network SET invoice_num = invoice_num + 1 WHERE id = p_network_id RETURNING invoice_num INTO v_num;
    ELSE
        RAISE EXCEPTION 'Unknown counter %', p_kind;
    END IF;
    IF v_num IS NULL THEN
        RAISE EXCEPTION 'No network %', p_network_id;
    END IF;
    RETURN v_num;
END
$$;

CREATE FUNCTION get_next_ctrl_num(network_id bigint, OUT result bigint)
LANGUAGE sql VOLATILE AS $$ SELECT mossbridge.next_network_number(network_id, 'CTRL') $$;
CREATE FUNCTION get_next_check_num(network_id bigint, OUT result bigint)
LANGUAGE sql VOLATILE AS $$ SELECT mossbridge.next_network_number(network_id, 'CHECK') $$;
CREATE FUNCTION get_next_invoice_num(network_id bigint, OUT result bigint)
LANGUAGE sql VOLATILE AS $$ SELECT mossbridge.next_network_number(network_id, 'INVOICE') $$;

GRANT EXECUTE ON FUNCTION check_login(text, text, text, text, text) TO mossbridge_app;
GRANT EXECUTE ON FUNCTION current_network_id(), change_password(bigint, text, text),
    set_session_context(bigint, text, text, text), set_change_reason(text),
    next_network_number(bigint, text), get_next_ctrl_num(bigint), get_next_check_num(bigint),
    get_next_invoice_num(bigint)
    TO mossbridge_network;
