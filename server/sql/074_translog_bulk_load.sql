-- The change log's trigger skips a bulk load before it turns the rows into JSON: the demo
-- generator and other loads by the installer paid for both images of every row they wrote.
SET ROLE mossbridge_owner;
SET search_path = mossbridge, oracle, public, pg_catalog;

CREATE OR REPLACE FUNCTION translog_write() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = mossbridge, oracle, public, pg_catalog, pg_temp AS $$
DECLARE
    v_old   jsonb;
    v_new   jsonb;
    v_row   jsonb;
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
    -- The rows as JSON only once they are to be logged: made for every row of a bulk load,
    -- they cost more than the load itself.
    v_old := CASE WHEN TG_OP <> 'INSERT' THEN to_jsonb(OLD) END;
    v_new := CASE WHEN TG_OP <> 'DELETE' THEN to_jsonb(NEW) END;
    v_row := coalesce(v_new, v_old);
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

