-- Money amounts of a car, distances between ZIP codes and cities, and merging vendors
-- and orgboxes. They run with the caller's rights, so row-level security applies: a
-- session reaches only its own network's rows through them.
SET ROLE mossbridge_owner;
SET search_path = mossbridge, oracle, public, pg_catalog;

-- Incoming payments of advance charges (incoming checks of type 2 Advance Charges).
CREATE FUNCTION nw_get_incoming_advances(p_id bigint) RETURNS numeric
LANGUAGE sql STABLE SET search_path = mossbridge, pg_catalog AS $$
    SELECT coalesce(sum(amount), 0) FROM nw_check WHERE assignment_id = p_id AND incoming = 1 AND check_type = 2
$$;

-- The final result of a car: all charges, minus the sale amount when the final invoice
-- includes the net amount (FINAL_INVOICE_TYPE 0), minus the incoming advance payments.
CREATE FUNCTION nw_get_net_amount(p_id bigint) RETURNS numeric
LANGUAGE sql STABLE SET search_path = mossbridge, pg_catalog AS $$
    SELECT coalesce((SELECT sum(c.amount) FROM nw_assignment_charge c WHERE c.assignment_id = a.id), 0)
           - CASE WHEN coalesce(a.final_invoice_type, 0) = 0 THEN coalesce(a.sale_amount, 0) ELSE 0 END
           - nw_get_incoming_advances(a.id)
      FROM nw_assignment a WHERE a.id = p_id
$$;

-- What the sale leaves uncovered: charges minus sale amount minus incoming advances, never below 0.
CREATE FUNCTION nw_get_loss_amount(p_id bigint) RETURNS numeric
LANGUAGE sql STABLE SET search_path = mossbridge, pg_catalog AS $$
    SELECT greatest(coalesce((SELECT sum(c.amount) FROM nw_assignment_charge c WHERE c.assignment_id = a.id), 0)
                    - coalesce(a.sale_amount, 0) - nw_get_incoming_advances(a.id), 0)
      FROM nw_assignment a WHERE a.id = p_id
$$;

-- The car's advance charges (charge type 5) not yet paid by incoming advance payments.
CREATE FUNCTION nw_get_adv_amount(p_id bigint) RETURNS numeric
LANGUAGE sql STABLE SET search_path = mossbridge, pg_catalog AS $$
    SELECT coalesce((SELECT sum(c.amount) FROM nw_assignment_charge c WHERE c.assignment_id = a.id AND c.charge_type = 5), 0)
           - nw_get_incoming_advances(a.id)
      FROM nw_assignment a WHERE a.id = p_id
$$;

-- The net amount less what the other incoming checks have paid already.
CREATE FUNCTION nw_get_due_amount(p_id bigint) RETURNS numeric
LANGUAGE sql STABLE SET search_path = mossbridge, pg_catalog AS $$
    SELECT nw_get_net_amount(p_id)
           - coalesce((SELECT sum(k.amount) FROM nw_check k
                        WHERE k.assignment_id = p_id AND k.incoming = 1 AND coalesce(k.check_type, 0) <> 2), 0)
$$;

-- Great-circle distance in miles.
CREATE FUNCTION distance_miles(lat1 numeric, lon1 numeric, lat2 numeric, lon2 numeric) RETURNS integer
LANGUAGE sql IMMUTABLE STRICT AS $$
    SELECT round(3958.8 * 2 * asin(sqrt(
               power(sin(radians((lat2 - lat1)::float8) / 2), 2)
               + cos(radians(lat1::float8)) * cos(radians(lat2::float8)) * power(sin(radians((lon2 - lon1)::float8) / 2), 2))))::integer
$$;

-- Miles between two ZIP codes; 50000 when either is unknown.
CREATE FUNCTION usp_distance_zip(zip1 text, zip2 text, OUT result integer)
LANGUAGE sql STABLE SET search_path = mossbridge, pg_catalog AS $$
    SELECT coalesce((SELECT distance_miles(a.latitude, a.longitude, b.latitude, b.longitude)
                       FROM locate a, locate b
                      WHERE a.zip_code = left(trim(zip1), 5) AND b.zip_code = left(trim(zip2), 5)), 50000)
$$;

-- Miles between two cities (the first ZIP code of each, which is returned too); 50000
-- when either is unknown.
CREATE FUNCTION usp_distance_city_state(city1 text, state1 text, city2 text, state2 text,
                                        OUT result integer, OUT zip1 text, OUT zip2 text)
LANGUAGE plpgsql STABLE SET search_path = mossbridge, pg_catalog AS $$
BEGIN
    SELECT min(zip_code) INTO zip1 FROM locate WHERE upper(city) = upper(trim(city1)) AND upper(state) = upper(trim(state1));
    SELECT min(zip_code) INTO zip2 FROM locate WHERE upper(city) = upper(trim(city2)) AND upper(state) = upper(trim(state2));
    result := usp_distance_zip(zip1, zip2);
END
$$;

-- Merges the old vendor into the new one: its orgboxes move over and it disappears.
CREATE FUNCTION usp_nw_combine_vendors(new_vendor_id bigint, old_vendor_id bigint) RETURNS void
LANGUAGE plpgsql VOLATILE SET search_path = mossbridge, pg_catalog AS $$
BEGIN
    IF new_vendor_id = old_vendor_id THEN
        RAISE EXCEPTION 'You can not combine vendor with itself';
    END IF;
    IF (SELECT count(*) FROM nw_vendor WHERE id IN (new_vendor_id, old_vendor_id)
                                         AND network_id = current_network_id()) <> 2 THEN
        RAISE EXCEPTION 'Both vendors must belong to your network' USING ERRCODE = 'insufficient_privilege';
    END IF;
    UPDATE nw_orgbox SET vendor_id = new_vendor_id WHERE vendor_id = old_vendor_id;
    DELETE FROM nw_vendor WHERE id = old_vendor_id;
END
$$;

-- Merges one orgbox into another: cars, relationships and the web login follow the kept one.
CREATE FUNCTION usp_nw_combine_orgboxes(keep_orgbox_id bigint, remove_orgbox_id bigint) RETURNS void
LANGUAGE plpgsql VOLATILE SET search_path = mossbridge, pg_catalog AS $$
BEGIN
    IF keep_orgbox_id = remove_orgbox_id THEN
        RAISE EXCEPTION 'You can not combine entity with itself';
    END IF;
    IF (SELECT count(*) FROM nw_orgbox WHERE id IN (keep_orgbox_id, remove_orgbox_id)
                                         AND network_id = current_network_id()) <> 2 THEN
        RAISE EXCEPTION 'Both entities must belong to your network' USING ERRCODE = 'insufficient_privilege';
    END IF;
    UPDATE nw_assignment SET filing_id = keep_orgbox_id WHERE filing_id = remove_orgbox_id;
    UPDATE nw_assignment SET adjuster_id = keep_orgbox_id WHERE adjuster_id = remove_orgbox_id;
    INSERT INTO nw_orgbox_relationship (parent_orgbox_id, child_orgbox_id)
    SELECT keep_orgbox_id, r.child_orgbox_id FROM nw_orgbox_relationship r
     WHERE r.parent_orgbox_id = remove_orgbox_id AND r.child_orgbox_id <> keep_orgbox_id
    ON CONFLICT DO NOTHING;
    INSERT INTO nw_orgbox_relationship (parent_orgbox_id, child_orgbox_id)
    SELECT r.parent_orgbox_id, keep_orgbox_id FROM nw_orgbox_relationship r
     WHERE r.child_orgbox_id = remove_orgbox_id AND r.parent_orgbox_id <> keep_orgbox_id
    ON CONFLICT DO NOTHING;
    UPDATE nw_orgbox k SET login_info_id = r.login_info_id
      FROM nw_orgbox r WHERE k.id = keep_orgbox_id AND r.id = remove_orgbox_id AND k.login_info_id IS NULL;
    DELETE FROM nw_orgbox WHERE id = remove_orgbox_id;
END
$$;

GRANT EXECUTE ON FUNCTION nw_get_incoming_advances(bigint), nw_get_net_amount(bigint), nw_get_loss_amount(bigint),
    nw_get_adv_amount(bigint), nw_get_due_amount(bigint), distance_miles(numeric, numeric, numeric, numeric),
    usp_distance_zip(text, text), usp_distance_city_state(text, text, text, text),
    usp_nw_combine_vendors(bigint, bigint), usp_nw_combine_orgboxes(bigint, bigint)
    TO mossbridge_network;
