-- Demo data: each demo check carries the amount its type pays, as the checks grid
-- calculates it, instead of the car's sale amount for every type: proceeds from sale the
-- car's net amount, advance charges the car's advance charges (what the insurer pays in
-- and the network passes on to the pool), loss on sale what the sale leaves uncovered.
SET ROLE mossbridge_owner;
SET search_path = mossbridge, oracle, public, pg_catalog;

ALTER FUNCTION generate_demo(integer, text) RENAME TO generate_demo_before_check_amounts;

CREATE FUNCTION generate_demo(p_size integer, p_password text) RETURNS integer
LANGUAGE plpgsql VOLATILE SET search_path = mossbridge, oracle, public, pg_catalog, pg_temp AS $$
DECLARE
    v_cars integer;
BEGIN
    v_cars := generate_demo_before_check_amounts(p_size, p_password);
    PERFORM set_config('mossbridge.bulk_load', 'on', true);
    UPDATE nw_check k
       SET amount = CASE k.check_type
                        WHEN 1 THEN abs(nw_get_net_amount(k.assignment_id))
                        WHEN 2 THEN (SELECT coalesce(sum(c.amount), 0) FROM nw_assignment_charge c
                                      WHERE c.assignment_id = k.assignment_id AND c.charge_type = 5)
                        ELSE nw_get_loss_amount(k.assignment_id)
                    END
     WHERE k.memo = 'Demo check';
    RETURN v_cars;
END
$$;
