-- A car that one network originated and another handles is worked by its handler: the pool
-- and the pickup, the auction, the award and the sale, the fees, the titles, the charges
-- (being complete) and the closing are the handler's work, as its checks and charges are
-- (121). The origin keeps what it entered: the claim, the vehicle, its damage, where it
-- stands before the pickup and how it is to be sold, and it still takes the car back or
-- hands it on (020). docs/schema.md lists the columns of each side.
--
-- A statement of the origin network's session that changes a column of the handler's work
-- is refused, whatever sends it (an update, a CTE, ON CONFLICT, MERGE, dynamic SQL, a
-- function): the check is a row trigger of the car. A statement that also takes the car
-- back (the session's network handles the car afterwards) is the new handler's.
--
-- The money rows of another network say whose they are when a session reaches for them: a
-- new check or charge on a car another network handles is refused naming that network, and
-- money_row_refusal() names the network of a row that a row write of appserver found by
-- reading but could not change.
SET ROLE mossbridge_owner;
SET search_path = mossbridge, oracle, public, pg_catalog;

-- The columns of a car that only the network handling it changes, in the order of their
-- work.
CREATE FUNCTION assignment_handler_columns() RETURNS text[]
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog, pg_temp AS $$
    SELECT ARRAY[
        -- pool and pickup
        'pool_id', 'date_assigned_to_pool', 'entered_by', 'pickup_date', 'pool_stock_num',
        'pool_pool_id', 'pool_ctrl_num', 'pool_inventory_id',
        -- auction, award and sale
        'auction_start_date', 'auction_end_date', 'min_bid', 'bid_inc', 'qv_carid',
        'auction_award_date', 'sale_date', 'sale_amount', 'buyer_name', 'buyer_address',
        'buyer_city', 'buyer_state', 'buyer_zip', 'buyer_phone', 'buyer_date',
        -- fees
        'paid_out_storage', 'paid_out_wrecker', 'paid_out_other', 'pool_fee', 'pool_wrecker',
        'pool_other', 'network_fee', 'title_fee', 'trip_fee', 'telex_fee',
        -- titles
        'title_num', 'title_vendor_received_date', 'title_state_sent_date',
        'title_state_received_date', 'title_pool_sent_date', 'name_for_title',
        'previous_owner_info', 'send_title_to_pool', 'title_code', 'title_state',
        -- charges
        'charges_done',
        -- status and closing
        'status_new_assignment', 'status_needs_pickup', 'status_active', 'status_titles',
        'status_closed', 'action_pending', 'closed_date']::text[]
$$;
GRANT EXECUTE ON FUNCTION assignment_handler_columns() TO mossbridge_network;

-- How a refusal names a network, and a car (its control number, else its id).
CREATE FUNCTION network_display_name(p_id bigint) RETURNS text
LANGUAGE sql STABLE SET search_path = mossbridge, pg_catalog, pg_temp AS $$
    SELECT coalesce(nullif(trim(n.name), ''), n.code, 'network ' || p_id) FROM mossbridge.nw_network n WHERE n.id = p_id
$$;
CREATE FUNCTION car_display_name(p_id bigint, p_ctrl_num bigint) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = pg_catalog, pg_temp AS $$
    SELECT coalesce('control # ' || p_ctrl_num, 'ID ' || p_id)
$$;
GRANT EXECUTE ON FUNCTION network_display_name(bigint), car_display_name(bigint, bigint) TO mossbridge_network;

CREATE FUNCTION assignment_handler_work_check() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = mossbridge, oracle, public, pg_catalog, pg_temp AS $$
DECLARE
    v_me      bigint := current_network_id();
    v_old     jsonb;
    v_new     jsonb;
    v_changed text;
    v_handler text;
BEGIN
    IF v_me IS NULL OR OLD.network_id = v_me OR NEW.network_id = v_me THEN
        RETURN NEW;
    END IF;
    v_old := to_jsonb(OLD);
    v_new := to_jsonb(NEW);
    SELECT string_agg(upper(c), ', ' ORDER BY n) INTO v_changed
      FROM unnest(assignment_handler_columns()) WITH ORDINALITY AS h(c, n)
     WHERE v_old -> c IS DISTINCT FROM v_new -> c;
    IF v_changed IS NOT NULL THEN
        v_handler := network_display_name(OLD.network_id);
        RAISE EXCEPTION '% handles this car (%): only % changes its %.',
            v_handler, car_display_name(OLD.id, OLD.ctrl_num), v_handler, v_changed
            USING ERRCODE = 'insufficient_privilege';
    END IF;
    RETURN NEW;
END
$$;
-- Named to run after the other row triggers that fill in columns (065's pool date).
CREATE TRIGGER nw_assignment_worked_by_handler BEFORE UPDATE ON nw_assignment
    FOR EACH ROW EXECUTE FUNCTION assignment_handler_work_check();

-- 121's trigger of the check and charge rows: a session's new row on a car that another
-- network handles is refused in words that name that network (before the insert policy
-- refuses it in its own). Only a car the session's network sees is named.
CREATE OR REPLACE FUNCTION money_row_network() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = mossbridge, oracle, public, pg_catalog, pg_temp AS $$
DECLARE
    v_me      bigint := current_network_id();
    v_car     nw_assignment%ROWTYPE;
    v_handler text;
BEGIN
    IF TG_OP = 'INSERT' THEN
        IF v_me IS NOT NULL THEN
            SELECT * INTO v_car FROM nw_assignment a WHERE a.id = NEW.assignment_id;
            IF FOUND AND v_car.network_id <> v_me AND v_car.origin_network_id = v_me THEN
                v_handler := network_display_name(v_car.network_id);
                RAISE EXCEPTION '% handles this car (%): its % are %''s, and only % enters them.',
                    v_handler, car_display_name(v_car.id, v_car.ctrl_num),
                    CASE TG_TABLE_NAME WHEN 'nw_check' THEN 'checks' ELSE 'charges' END,
                    v_handler, v_handler
                    USING ERRCODE = 'insufficient_privilege';
            END IF;
            NEW.network_id := v_me;
        ELSIF NEW.network_id IS NULL THEN
            SELECT a.network_id INTO NEW.network_id FROM nw_assignment a WHERE a.id = NEW.assignment_id;
        END IF;
        RETURN NEW;
    END IF;
    IF v_me IS NULL THEN
        RETURN NEW;
    END IF;
    NEW.network_id := OLD.network_id;
    IF NEW.assignment_id IS DISTINCT FROM OLD.assignment_id AND NOT EXISTS (
            SELECT 1 FROM nw_assignment a WHERE a.id = NEW.assignment_id AND a.network_id = v_me) THEN
        RAISE EXCEPTION 'Money rows move only onto cars the network handles'
            USING ERRCODE = 'insufficient_privilege';
    END IF;
    RETURN NEW;
END
$$;

-- Why a row write of the session found no row to change or delete although the row is
-- there to read: the row is another network's. The keys are those of the write
-- ({"ID": ...} of a check or an invoice; CHARGE_TEXT, CHARGE_TYPE and ASSIGNMENT_ID of a
-- charge), names in any case. NULL for any other table, for a row the session does not see
-- and for one it may write. Runs with the session's rights: it reads only what the session
-- reads.
CREATE FUNCTION money_row_refusal(p_table text, p_keys jsonb) RETURNS text
LANGUAGE plpgsql STABLE SET search_path = mossbridge, oracle, public, pg_catalog, pg_temp AS $$
DECLARE
    v_me      bigint := current_network_id();
    v_keys    jsonb;
    v_table   text := lower(p_table);
    v_owner   bigint;
    v_handler bigint;
    v_car     bigint;
    v_ctrl    bigint;
    v_what    text;
    v_why     text;
BEGIN
    IF v_me IS NULL OR jsonb_typeof(p_keys) IS DISTINCT FROM 'object' THEN
        RETURN NULL;
    END IF;
    SELECT jsonb_object_agg(lower(k), v) INTO v_keys FROM jsonb_each(p_keys) AS e(k, v);
    BEGIN
        IF v_table IN ('nw_check', 'mossbridge.nw_check') THEN
            v_what := 'check';
            SELECT r.network_id, a.network_id, a.id, a.ctrl_num INTO v_owner, v_handler, v_car, v_ctrl
              FROM nw_check r JOIN nw_assignment a ON a.id = r.assignment_id
             WHERE r.id = (v_keys ->> 'id')::numeric;
        ELSIF v_table IN ('nw_invoice', 'mossbridge.nw_invoice') THEN
            v_what := 'invoice';
            SELECT r.network_id, a.network_id, a.id, a.ctrl_num INTO v_owner, v_handler, v_car, v_ctrl
              FROM nw_invoice r JOIN nw_assignment a ON a.id = r.assignment_id
             WHERE r.id = (v_keys ->> 'id')::numeric;
        ELSIF v_table IN ('nw_assignment_charge', 'mossbridge.nw_assignment_charge') THEN
            v_what := 'charge';
            SELECT r.network_id, a.network_id, a.id, a.ctrl_num INTO v_owner, v_handler, v_car, v_ctrl
              FROM nw_assignment_charge r JOIN nw_assignment a ON a.id = r.assignment_id
             WHERE r.assignment_id = (v_keys ->> 'assignment_id')::numeric
               AND r.charge_type = (v_keys ->> 'charge_type')::numeric
               AND r.charge_text IS NOT DISTINCT FROM (v_keys ->> 'charge_text')
             LIMIT 1;
        ELSE
            RETURN NULL;
        END IF;
    EXCEPTION WHEN data_exception THEN
        -- A key that is no number names no row.
        RETURN NULL;
    END;
    IF v_owner IS NULL OR v_owner = v_me THEN
        RETURN NULL;
    END IF;
    IF v_owner = v_handler THEN
        v_why := format('the network that handles the car (%s)', car_display_name(v_car, v_ctrl));
    ELSIF v_what = 'invoice' THEN
        v_why := 'the network that wrote it';
    ELSE
        v_why := 'which handled the car when it was entered';
    END IF;
    RETURN format('This %s belongs to %s, %s: only %s changes or deletes it.',
                  v_what, network_display_name(v_owner), v_why, network_display_name(v_owner));
END
$$;
GRANT EXECUTE ON FUNCTION money_row_refusal(text, jsonb) TO mossbridge_network;

RESET ROLE;
