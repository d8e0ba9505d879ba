-- Demo data: each demo check carries the amount its type pays, as the checks editor's
-- calculator gives it, instead of the car's sale amount for every type: proceeds from sale
-- the car's net amount, loss on sale what the sale leaves uncovered, advance charges what
-- the insurer paid in for them. A car whose advance charges go out to the pool has that
-- incoming payment too: the insurer's check over the car's advance charges.
SET ROLE mossbridge_owner;
SET search_path = mossbridge, oracle, public, pg_catalog;

-- It wraps the generator as the own pools left it (085), so it comes after them. A database
-- that ran it before them has the wrapped generator of then, which nothing calls any more.
DROP FUNCTION IF EXISTS generate_demo_before_check_amounts(integer, text);
ALTER FUNCTION generate_demo(integer, text) RENAME TO generate_demo_before_check_amounts;

CREATE FUNCTION generate_demo(p_size integer, p_password text) RETURNS integer
LANGUAGE plpgsql VOLATILE SET search_path = mossbridge, oracle, public, pg_catalog, pg_temp AS $$
DECLARE
    v_cars integer;
BEGIN
    v_cars := generate_demo_before_check_amounts(p_size, p_password);
    PERFORM set_config('mossbridge.bulk_load', 'on', true);
    INSERT INTO nw_check (num, date_time, amount, reference, edited_by, incoming, memo, check_type, assignment_id)
    SELECT 'I' || lpad(k.assignment_id::text, 8, '0'), k.date_time - 2, 0, 'REF' || k.assignment_id, 'demo', 1,
           'Demo check', 2, k.assignment_id
      FROM nw_check k
     WHERE k.memo = 'Demo check' AND k.incoming = 0 AND k.check_type = 2
       AND NOT EXISTS (SELECT 1 FROM nw_check i
                        WHERE i.assignment_id = k.assignment_id AND i.incoming = 1 AND i.check_type = 2);
    UPDATE nw_check k
       SET amount = CASE k.check_type
                        WHEN 1 THEN abs(nw_get_net_amount(k.assignment_id))
                        WHEN 2 THEN (SELECT coalesce(sum(c.amount), 0) FROM nw_assignment_charge c
                                      WHERE c.assignment_id = k.assignment_id AND c.charge_type = 5)
                        ELSE abs(nw_get_loss_amount(k.assignment_id))
                    END
     WHERE k.memo = 'Demo check' AND (k.incoming = 1 OR k.check_type <> 2);
    UPDATE nw_check k
       SET amount = (SELECT coalesce(sum(i.amount), 0) FROM nw_check i
                      WHERE i.assignment_id = k.assignment_id AND i.incoming = 1 AND i.check_type = 2)
     WHERE k.memo = 'Demo check' AND k.incoming = 0 AND k.check_type = 2;
    RETURN v_cars;
END
$$;
