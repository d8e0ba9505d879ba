-- The link between a car and the sibling tracking program's car (NW_ASSIGNMENT.QV_CARID and
-- CARS.NW_ASSIGNMENT_ID), set as one change: both sides are written together, the partner
-- car the car was linked to before is let go, and a partner car that another car holds is
-- taken over only when the caller says so.
SET ROLE mossbridge_owner;
SET search_path = mossbridge, oracle, public, pg_catalog;

-- Runs with the rights of the calling session: row-level security decides which cars and
-- partner cars it reaches. rretval: 0 linked; 1 the partner car is linked to car rother (of
-- control number rother_ctrl) and nothing changed (call again with a_replace 1 to take it
-- over); 2 the partner car is linked to a car this network does not see, and nothing changed.
CREATE FUNCTION nw_link_partner_car(a_assignment_id bigint, a_carid bigint, a_replace integer,
                                    OUT rretval integer, OUT rother bigint, OUT rother_ctrl text)
LANGUAGE plpgsql VOLATILE SET search_path = mossbridge, oracle, public, pg_catalog, pg_temp AS $$
DECLARE
    v_old     bigint;
    v_holder  bigint;
BEGIN
    IF coalesce(a_carid, 0) <= 0 THEN
        RAISE EXCEPTION 'The partner car id must be a positive number.' USING ERRCODE = 'invalid_parameter_value';
    END IF;
    SELECT a.qv_carid INTO v_old FROM nw_assignment a WHERE a.id = a_assignment_id FOR UPDATE;
    IF NOT FOUND THEN
        RAISE EXCEPTION 'Car % was not found.', a_assignment_id USING ERRCODE = 'no_data_found';
    END IF;
    SELECT c.nw_assignment_id INTO v_holder FROM cars c WHERE c.carid = a_carid FOR UPDATE;
    IF NOT FOUND THEN
        RAISE EXCEPTION 'Partner car % was not found.', a_carid USING ERRCODE = 'no_data_found';
    END IF;

    IF v_holder IS NOT NULL AND v_holder <> a_assignment_id THEN
        SELECT a.id, a.ctrl_num INTO rother, rother_ctrl FROM nw_assignment a WHERE a.id = v_holder;
        IF NOT FOUND THEN
            rretval := 2;
            rother := NULL;
            RETURN;
        END IF;
        IF coalesce(a_replace, 0) <> 1 THEN
            rretval := 1;
            RETURN;
        END IF;
        UPDATE nw_assignment SET qv_carid = NULL WHERE id = v_holder AND qv_carid = a_carid;
    END IF;

    IF v_old IS NOT NULL AND v_old <> a_carid THEN
        UPDATE cars SET nw_assignment_id = NULL WHERE carid = v_old AND nw_assignment_id = a_assignment_id;
    END IF;
    UPDATE cars SET nw_assignment_id = a_assignment_id WHERE carid = a_carid;
    UPDATE nw_assignment SET qv_carid = a_carid WHERE id = a_assignment_id;
    rretval := 0;
END
$$;

REVOKE ALL ON FUNCTION nw_link_partner_car(bigint, bigint, integer) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION nw_link_partner_car(bigint, bigint, integer) TO mossbridge_network;
