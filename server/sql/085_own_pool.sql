-- The network's own pool is a pool of the network, named by its ID in the network row's
-- QV_POOL_ID (what the network settings dialog stores and shows), not by its partner id.
--
-- A car assigned to that pool and sent to the partner system counts as picked up; a car
-- sent to any other pool does not, whatever that pool's partner id is. A car is assigned
-- only to a pool of the network that handles it.
SET ROLE mossbridge_owner;
SET search_path = mossbridge, oracle, public, pg_catalog;

CREATE OR REPLACE FUNCTION nw_send_assignment_to_pool(a_assignment_id bigint, a_pool_id bigint,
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

    -- The own pool of the network whose pool the car has.
    SELECT n.qv_pool_id INTO v_own FROM nw_network n WHERE n.id = v_pool.network_id;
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
    IF v_own IS NOT NULL AND v_own = v_pool.id THEN
        UPDATE nw_assignment SET pickup_date = trunc(oracle.sysdate())
         WHERE id = v_car.id AND pickup_date IS NULL;
    END IF;
END
$$;

CREATE OR REPLACE FUNCTION nw_assign_car_to_pool(a_assignment_id bigint, a_pool_id bigint,
                                                 a_entered_by text, a_send integer)
RETURNS void
LANGUAGE plpgsql VOLATILE SET search_path = mossbridge, oracle, public, pg_catalog, pg_temp AS $$
DECLARE
    v_partner bigint;
    v_car_net bigint;
    v_ctrl    bigint;
BEGIN
    IF a_pool_id IS NULL THEN
        RAISE EXCEPTION 'Choose the pool the car goes to.' USING ERRCODE = 'not_null_violation';
    END IF;
    SELECT a.network_id, a.ctrl_num INTO v_car_net, v_ctrl FROM nw_assignment a WHERE a.id = a_assignment_id;
    IF NOT FOUND THEN
        RAISE EXCEPTION 'Car % was not found.', a_assignment_id USING ERRCODE = 'no_data_found';
    END IF;
    IF NOT EXISTS (SELECT 1 FROM nw_pool p WHERE p.id = a_pool_id AND p.network_id = v_car_net) THEN
        RAISE EXCEPTION 'Car % cannot go to pool %: the pool does not belong to the network that handles the car.',
            v_ctrl, a_pool_id USING ERRCODE = 'invalid_parameter_value';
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

-- Demo data: each network's own pool is its first active pool at the network's own ZIP,
-- named as the network's own yard and connected to the partner system; the network row
-- names it by its ID. Networks that already name an own pool of theirs keep it.
CREATE FUNCTION demo_set_own_pools() RETURNS void
LANGUAGE plpgsql VOLATILE SET search_path = mossbridge, oracle, public, pg_catalog, pg_temp AS $$
DECLARE
    v_net  record;
    v_pool bigint;
BEGIN
    FOR v_net IN SELECT n.id, n.code, n.zip FROM nw_network n
                  WHERE NOT EXISTS (SELECT 1 FROM nw_pool q WHERE q.id = n.qv_pool_id AND q.network_id = n.id)
                  ORDER BY n.id LOOP
        v_pool := coalesce((SELECT p.id FROM nw_pool p
                             WHERE p.network_id = v_net.id AND p.active = 1 AND p.pool_zip = v_net.zip
                             ORDER BY p.id LIMIT 1),
                           (SELECT p.id FROM nw_pool p WHERE p.network_id = v_net.id ORDER BY p.id LIMIT 1));
        CONTINUE WHEN v_pool IS NULL;
        UPDATE nw_pool p SET pool_name = left(v_net.code || ' Own Yard', 60),
                             glimmet_id = coalesce(p.glimmet_id, 7000 + p.network_id * 10 + 9)
         WHERE p.id = v_pool;
        UPDATE nw_network n SET qv_pool_id = v_pool WHERE n.id = v_net.id;
    END LOOP;
END
$$;
REVOKE ALL ON FUNCTION demo_set_own_pools() FROM PUBLIC;

CREATE OR REPLACE FUNCTION generate_demo(p_size integer, p_password text) RETURNS integer
LANGUAGE plpgsql VOLATILE SET search_path = mossbridge, oracle, public, pg_catalog, pg_temp AS $$
DECLARE
    v_cars integer;
BEGIN
    v_cars := generate_demo_before_partner(p_size, p_password);
    -- Each network's first three pools are partner pools of their own.
    UPDATE nw_pool p SET glimmet_id = 7000 + p.network_id * 10 + r.rn
      FROM (SELECT x.id, row_number() OVER (PARTITION BY x.network_id ORDER BY x.id) AS rn
              FROM nw_pool x) r
     WHERE r.id = p.id AND r.rn <= 3 AND p.glimmet_id IS NULL;
    PERFORM demo_set_own_pools();
    RETURN v_cars;
END
$$;

-- Databases made by the earlier generator stored the own pool's partner id in QV_POOL_ID,
-- which names no pool (or another network's pool) by ID.
UPDATE nw_network n SET qv_pool_id = NULL
 WHERE n.qv_pool_id = 7000 + n.id * 10 + 1
   AND EXISTS (SELECT 1 FROM nw_pool p WHERE p.network_id = n.id AND p.glimmet_id = n.qv_pool_id)
   AND NOT EXISTS (SELECT 1 FROM nw_pool p WHERE p.id = n.qv_pool_id AND p.network_id = n.id);
DO $$
BEGIN
    IF EXISTS (SELECT 1 FROM nw_network n
                WHERE n.qv_pool_id IS NULL
                  AND EXISTS (SELECT 1 FROM nw_pool p WHERE p.network_id = n.id AND p.glimmet_id = 7000 + n.id * 10 + 1)) THEN
        PERFORM demo_set_own_pools();
    END IF;
END
$$;
