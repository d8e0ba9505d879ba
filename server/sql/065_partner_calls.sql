-- The partner system's calls that the client makes when it assigns a car to a pool and when it
-- starts an auction, the date a car gets its pool, and demo pools that are connected to the
-- partner system.
--
-- The partner system keeps what it receives; here every call it accepts is written to
-- partner_calls (read by the sessions of the network that sent it). A call whose data is
-- incomplete is refused with a message that names what is missing. The user the partner
-- system is told about is the user bound to the session, never a name the client sends.
SET ROLE mossbridge_owner;
SET search_path = mossbridge, oracle, public, pg_catalog;

CREATE SEQUENCE seq_partner_calls;
CREATE TABLE partner_calls (
    id              bigint PRIMARY KEY DEFAULT nextval('seq_partner_calls'),
    called_at       oracle.date NOT NULL DEFAULT oracle.sysdate(),
    procedure_name  varchar(64) NOT NULL,
    network_id      bigint NOT NULL REFERENCES nw_network(id),
    assignment_id   bigint,
    partner_car_id  bigint,
    partner_pool_id bigint,
    user_id         bigint NOT NULL,
    user_name       varchar(60),
    payload         jsonb NOT NULL
);
CREATE INDEX partner_calls_assignment ON partner_calls (assignment_id);

GRANT SELECT ON partner_calls TO mossbridge_network;
ALTER TABLE partner_calls ENABLE ROW LEVEL SECURITY;
CREATE POLICY partner_calls_net ON partner_calls FOR SELECT
    USING (network_id = (SELECT current_network_id()));

-- The date a car got its pool: set whenever a car gets a pool (or another one) and the
-- statement does not give the date itself. Unassigning clears it with the pool.
CREATE FUNCTION assignment_pool_date() RETURNS trigger
LANGUAGE plpgsql SET search_path = mossbridge, oracle, public, pg_catalog, pg_temp AS $$
BEGIN
    IF NEW.pool_id IS NOT NULL THEN
        IF TG_OP = 'INSERT' THEN
            IF NEW.date_assigned_to_pool IS NULL THEN
                NEW.date_assigned_to_pool := oracle.sysdate();
            END IF;
        ELSIF NEW.pool_id IS DISTINCT FROM OLD.pool_id
              AND NEW.date_assigned_to_pool IS NOT DISTINCT FROM OLD.date_assigned_to_pool THEN
            NEW.date_assigned_to_pool := oracle.sysdate();
        END IF;
    END IF;
    RETURN NEW;
END
$$;
CREATE TRIGGER nw_assignment_pool_date BEFORE INSERT OR UPDATE OF pool_id
    ON nw_assignment FOR EACH ROW EXECUTE FUNCTION assignment_pool_date();

-- The user bound to the calling session, as the partner system is told about it.
CREATE FUNCTION partner_session_user(OUT p_network_id bigint, OUT p_user_id bigint,
                                     OUT p_user_name text, OUT p_full_name text)
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = mossbridge, oracle, public, pg_catalog, pg_temp AS $$
BEGIN
    p_network_id := current_network_id();
    p_user_id := current_app_user_id();
    IF p_network_id IS NULL OR p_user_id IS NULL THEN
        RAISE EXCEPTION 'The partner system needs the user of the session, and no user is logged in on this connection.'
            USING ERRCODE = 'insufficient_privilege';
    END IF;
    SELECT u.username, coalesce(u.fullname, u.username) INTO p_user_name, p_full_name
      FROM app_users u WHERE u.id = p_user_id;
END
$$;

-- Sends a car's assignment to the pool with the partner id a_pool_id. a_user_name and
-- a_qv_pool_id are accepted for the client's call and not relied on: the user is the
-- session's, and the network's own partner pool is read from its network row. When the pool
-- is that own partner pool, the car counts as picked up from today.
CREATE FUNCTION nw_send_assignment_to_pool(a_assignment_id bigint, a_pool_id bigint,
                                           a_user_name text DEFAULT NULL, a_qv_pool_id bigint DEFAULT NULL)
RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = mossbridge, oracle, public, pg_catalog, pg_temp AS $$
DECLARE
    v_user    record;
    v_car     nw_assignment%ROWTYPE;
    v_pool    nw_pool%ROWTYPE;
    v_own     bigint;
    v_missing text[] := ARRAY[]::text[];
BEGIN
    SELECT * INTO v_user FROM partner_session_user();
    SELECT * INTO v_car FROM nw_assignment a
     WHERE a.id = a_assignment_id
       AND v_user.p_network_id IN (a.network_id, a.origin_network_id);
    IF NOT FOUND THEN
        RAISE EXCEPTION 'Car % was not found.', a_assignment_id USING ERRCODE = 'no_data_found';
    END IF;
    IF coalesce(a_pool_id, 0) = 0 THEN
        RAISE EXCEPTION 'The pool is not connected to the partner system (it has no partner pool id).'
            USING ERRCODE = 'invalid_parameter_value';
    END IF;
    SELECT * INTO v_pool FROM nw_pool p WHERE p.id = v_car.pool_id;
    IF NOT FOUND OR v_pool.glimmet_id IS DISTINCT FROM a_pool_id THEN
        RAISE EXCEPTION 'Car % is not assigned to the pool with the partner pool id %.', v_car.ctrl_num, a_pool_id
            USING ERRCODE = 'invalid_parameter_value';
    END IF;

    IF coalesce(trim(v_car.vin), '') = '' THEN v_missing := v_missing || 'VIN'::text; END IF;
    IF v_car.year IS NULL THEN v_missing := v_missing || 'Year'::text; END IF;
    IF coalesce(trim(v_car.make), '') = '' THEN v_missing := v_missing || 'Make'::text; END IF;
    IF coalesce(trim(v_car.location_address), '') = '' THEN v_missing := v_missing || 'Address'::text; END IF;
    IF coalesce(trim(v_car.location_city), '') = '' THEN v_missing := v_missing || 'City'::text; END IF;
    IF coalesce(trim(v_car.location_state), '') = '' THEN v_missing := v_missing || 'State'::text; END IF;
    IF coalesce(trim(v_car.location_zip), '') = '' THEN v_missing := v_missing || 'Zip'::text; END IF;
    IF cardinality(v_missing) > 0 THEN
        RAISE EXCEPTION 'The partner system cannot take car %: its % % missing.', v_car.ctrl_num,
            array_to_string(v_missing, ', '), CASE WHEN cardinality(v_missing) = 1 THEN 'is' ELSE 'are' END
            USING ERRCODE = 'not_null_violation';
    END IF;

    SELECT n.qv_pool_id INTO v_own FROM nw_network n WHERE n.id = v_user.p_network_id;
    INSERT INTO partner_calls (procedure_name, network_id, assignment_id, partner_pool_id, user_id,
                               user_name, payload)
    VALUES ('NW_SEND_ASSIGNMENT_TO_POOL', v_user.p_network_id, v_car.id, a_pool_id, v_user.p_user_id,
            v_user.p_full_name,
            jsonb_build_object('A_ASSIGNMENT_ID', v_car.id, 'A_POOL_ID', a_pool_id,
                               'A_USER_NAME', v_user.p_full_name, 'A_QV_POOL_ID', v_own,
                               'CTRL_NUM', v_car.ctrl_num, 'VIN', v_car.vin, 'YEAR', v_car.year,
                               'MAKE', v_car.make, 'MODEL', v_car.model,
                               'LOCATION_NAME', v_car.location_name,
                               'LOCATION_ADDRESS', v_car.location_address,
                               'LOCATION_CITY', v_car.location_city,
                               'LOCATION_STATE', v_car.location_state,
                               'LOCATION_ZIP', v_car.location_zip,
                               'PHONE_BUSINESS', v_car.phone_business));
    IF v_own IS NOT NULL AND v_own = a_pool_id THEN
        UPDATE nw_assignment SET pickup_date = trunc(oracle.sysdate())
         WHERE id = v_car.id AND pickup_date IS NULL;
    END IF;
END
$$;

-- Assigns a car to a pool of its networks and, with a_send = 1, sends the assignment to that
-- pool's partner system, in one transaction: a refused send leaves the car as it was.
-- Runs with the session's rights, so the car and the pool are those the session may write.
CREATE FUNCTION nw_assign_car_to_pool(a_assignment_id bigint, a_pool_id bigint,
                                      a_entered_by text, a_send integer)
RETURNS void
LANGUAGE plpgsql VOLATILE SET search_path = mossbridge, oracle, public, pg_catalog, pg_temp AS $$
DECLARE
    v_partner bigint;
BEGIN
    IF a_pool_id IS NULL THEN
        RAISE EXCEPTION 'Choose the pool the car goes to.' USING ERRCODE = 'not_null_violation';
    END IF;
    UPDATE nw_assignment SET pool_id = a_pool_id, entered_by = coalesce(left(a_entered_by, 20), entered_by)
     WHERE id = a_assignment_id;
    IF NOT FOUND THEN
        RAISE EXCEPTION 'Car % was not found.', a_assignment_id USING ERRCODE = 'no_data_found';
    END IF;
    IF coalesce(a_send, 0) = 1 THEN
        SELECT p.glimmet_id INTO v_partner FROM nw_pool p WHERE p.id = a_pool_id;
        PERFORM nw_send_assignment_to_pool(a_assignment_id, v_partner);
    END IF;
END
$$;

-- Opens a partner car's auction. Answers rretval 0 when it is open, below 0 with the reason
-- in rmsg when the partner system refuses. auserid and ausername are not relied on: the user
-- is the session's.
CREATE FUNCTION usp_qv_start_auction(acarid bigint,
                                     alotopendatetime_yyyymmdd_hh text,
                                     alotclosedatetime_yyyymmdd_hh text,
                                     alotstatus text,
                                     alotreserveprice numeric,
                                     alotbidincrement numeric,
                                     auserid bigint DEFAULT NULL,
                                     ausername text DEFAULT NULL,
                                     alogmsg text DEFAULT NULL,
                                     OUT rmsg text, OUT rretval integer)
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = mossbridge, oracle, public, pg_catalog, pg_temp AS $$
DECLARE
    v_user  record;
    v_car   cars%ROWTYPE;
    v_open  timestamp;
    v_close timestamp;
BEGIN
    SELECT * INTO v_user FROM partner_session_user();
    SELECT * INTO v_car FROM cars c
     WHERE c.carid = acarid
       AND (c.network_id = v_user.p_network_id
            OR EXISTS (SELECT 1 FROM nw_assignment a WHERE a.id = c.nw_assignment_id
                                                       AND v_user.p_network_id IN (a.network_id, a.origin_network_id)));
    IF NOT FOUND THEN
        rmsg := format('Partner car %s was not found.', acarid);
        rretval := -1;
        RETURN;
    END IF;
    IF v_car.sale_date IS NOT NULL THEN
        rmsg := format('Partner car %s is sold already.', acarid);
        rretval := -2;
        RETURN;
    END IF;
    IF coalesce(v_car.qa_status, 0) <> 2 THEN
        rmsg := format('Partner car %s is not ready for auction.', acarid);
        rretval := -3;
        RETURN;
    END IF;
    IF coalesce(trim(alotopendatetime_yyyymmdd_hh), '') = ''
       OR coalesce(trim(alotclosedatetime_yyyymmdd_hh), '') = '' THEN
        rmsg := 'The auction needs its open and its close date.';
        rretval := -4;
        RETURN;
    END IF;
    BEGIN
        v_open := to_timestamp(alotopendatetime_yyyymmdd_hh, 'YYYY-MM-DD HH24:MI:SS')::timestamp;
        v_close := to_timestamp(alotclosedatetime_yyyymmdd_hh, 'YYYY-MM-DD HH24:MI:SS')::timestamp;
    EXCEPTION WHEN OTHERS THEN
        rmsg := 'The open and close dates must be written YYYY-MM-DD HH:NN:SS.';
        rretval := -4;
        RETURN;
    END;
    IF v_close <= v_open THEN
        rmsg := 'The auction must close after it opens.';
        rretval := -5;
        RETURN;
    END IF;
    IF alotreserveprice IS NULL OR alotbidincrement IS NULL
       OR alotreserveprice < 0 OR alotbidincrement < 0 THEN
        rmsg := 'The reserve and the bid increment must be given, 0 or more.';
        rretval := -6;
        RETURN;
    END IF;
    IF coalesce(trim(alotstatus), '') = '' THEN
        rmsg := 'The lot status is missing.';
        rretval := -7;
        RETURN;
    END IF;

    INSERT INTO partner_calls (procedure_name, network_id, assignment_id, partner_car_id, user_id,
                               user_name, payload)
    VALUES ('USP_QV_START_AUCTION', v_user.p_network_id, v_car.nw_assignment_id, acarid,
            v_user.p_user_id, v_user.p_user_name,
            jsonb_build_object('ACARID', acarid,
                               'ALOTOPENDATETIME_YYYYMMDD_HH', to_char(v_open, 'YYYY-MM-DD HH24:MI:SS'),
                               'ALOTCLOSEDATETIME_YYYYMMDD_HH', to_char(v_close, 'YYYY-MM-DD HH24:MI:SS'),
                               'ALOTSTATUS', alotstatus, 'ALOTRESERVEPRICE', alotreserveprice,
                               'ALOTBIDINCREMENT', alotbidincrement, 'AUSERID', v_user.p_user_id,
                               'AUSERNAME', v_user.p_user_name, 'ALOGMSG', alogmsg));
    rmsg := 'Auction started';
    rretval := 0;
END
$$;

-- Saves a car's auction dates, reserve and bid increment and, when the car is linked to a
-- partner car that is not sold there, opens its auction in the partner system, in one
-- transaction: when the partner system refuses, nothing is saved and its reason is answered
-- (rretval below 0). Runs with the session's rights.
CREATE FUNCTION nw_start_auction(a_assignment_id bigint, a_start_date timestamp, a_end_date timestamp,
                                 a_min_bid numeric, a_bid_inc numeric,
                                 OUT rmsg text, OUT rretval integer)
LANGUAGE plpgsql VOLATILE SET search_path = mossbridge, oracle, public, pg_catalog, pg_temp AS $$
DECLARE
    v_carid bigint;
    v_sold  oracle.date;
BEGIN
    IF (a_start_date IS NULL) <> (a_end_date IS NULL) THEN
        RAISE EXCEPTION 'Both dates must be set or both must be empty.' USING ERRCODE = 'check_violation';
    END IF;
    IF a_end_date <= a_start_date THEN
        RAISE EXCEPTION 'The auction must close after it starts.' USING ERRCODE = 'check_violation';
    END IF;
    IF a_min_bid < 0 OR a_bid_inc < 0 THEN
        RAISE EXCEPTION 'The reserve and the bid increment must be 0 or more.' USING ERRCODE = 'check_violation';
    END IF;
    rmsg := NULL;
    rretval := 0;
    BEGIN
        UPDATE nw_assignment
           SET auction_start_date = a_start_date, auction_end_date = a_end_date,
               min_bid = a_min_bid, bid_inc = a_bid_inc
         WHERE id = a_assignment_id
        RETURNING qv_carid INTO v_carid;
        IF NOT FOUND THEN
            RAISE EXCEPTION 'Car % was not found.', a_assignment_id USING ERRCODE = 'no_data_found';
        END IF;
        IF coalesce(v_carid, 0) >= 1 THEN
            SELECT c.sale_date INTO v_sold FROM cars c WHERE c.carid = v_carid;
            IF FOUND AND v_sold IS NULL THEN
                IF a_start_date IS NULL THEN
                    RAISE EXCEPTION 'The partner system needs both auction dates.' USING ERRCODE = 'not_null_violation';
                END IF;
                SELECT s.rmsg, s.rretval INTO rmsg, rretval
                  FROM usp_qv_start_auction(v_carid, to_char(a_start_date, 'YYYY-MM-DD HH24:MI:SS'),
                                            to_char(a_end_date, 'YYYY-MM-DD HH24:MI:SS'), 'Live',
                                            a_min_bid, a_bid_inc, NULL, NULL,
                                            'Start an auction from Fendrake...') s;
                IF rretval < 0 THEN
                    -- Undoes the car's update above; the reason is answered.
                    RAISE EXCEPTION USING ERRCODE = 'FK001';
                END IF;
            END IF;
        END IF;
    EXCEPTION WHEN SQLSTATE 'FK001' THEN
        NULL;
    END;
END
$$;

REVOKE ALL ON FUNCTION partner_session_user(), nw_send_assignment_to_pool(bigint, bigint, text, bigint),
    nw_assign_car_to_pool(bigint, bigint, text, integer),
    usp_qv_start_auction(bigint, text, text, text, numeric, numeric, bigint, text, text),
    nw_start_auction(bigint, timestamp, timestamp, numeric, numeric) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION nw_send_assignment_to_pool(bigint, bigint, text, bigint),
    nw_assign_car_to_pool(bigint, bigint, text, integer),
    usp_qv_start_auction(bigint, text, text, text, numeric, numeric, bigint, text, text),
    nw_start_auction(bigint, timestamp, timestamp, numeric, numeric) TO mossbridge_network;

-- Demo data: each network's first pool is the network's own pool in the partner system (the
-- network row's QV_POOL_ID), its second and third pools are partner pools of their own.
ALTER FUNCTION generate_demo(integer, text) RENAME TO generate_demo_before_partner;

CREATE FUNCTION generate_demo(p_size integer, p_password text) RETURNS integer
LANGUAGE plpgsql VOLATILE SET search_path = mossbridge, oracle, public, pg_catalog, pg_temp AS $$
DECLARE
    v_cars integer;
BEGIN
    v_cars := generate_demo_before_partner(p_size, p_password);
    UPDATE nw_pool p SET glimmet_id = 7000 + p.network_id * 10 + r.rn
      FROM (SELECT x.id, row_number() OVER (PARTITION BY x.network_id ORDER BY x.id) AS rn
              FROM nw_pool x) r
     WHERE r.id = p.id AND r.rn <= 3 AND p.glimmet_id IS NULL;
    UPDATE nw_network n SET qv_pool_id = 7000 + n.id * 10 + 1 WHERE n.qv_pool_id IS NULL;
    RETURN v_cars;
END
$$;
