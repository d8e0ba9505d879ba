-- Demo data whose money adds up. Each demo invoice carries what its printed invoice bills
-- (before: an arbitrary figure, while the invoice printed the car's charges), and its type
-- fits the car: cancelled cars a cancellation invoice, cars sold at a loss a loss-on-sale or
-- final invoice, cars whose sale covers the charges a credit or advance-charges invoice.
-- Every demo check goes the way its type goes: proceeds to the insurer, advance charges and
-- loss on sale to the pool, all outgoing (before, half of them were incoming, and the due
-- amount, which subtracts the incoming checks, came out twice the net amount); the insurer's
-- incoming advance payments stay (114). Some sold cars bring less than their charges, so
-- that losses on sale are there to bill and pay, and some much more; some adjusters have a
-- mail address and a fax number.
SET ROLE mossbridge_owner;
SET search_path = mossbridge, oracle, public, pg_catalog;

-- The cars' own rows, before the wrappers around the generator number checks and add the
-- insurer's advance payments.
ALTER FUNCTION generate_demo_car_rows(integer, text) RENAME TO generate_demo_car_rows_before_money;

CREATE FUNCTION generate_demo_car_rows(p_size integer, p_password text) RETURNS integer
LANGUAGE plpgsql VOLATILE SET search_path = mossbridge, oracle, public, pg_catalog, pg_temp AS $$
DECLARE
    v_car    bigint;
    v_orgbox bigint;
    v_cars   integer;
BEGIN
    SELECT coalesce(max(id), 0) INTO v_car FROM nw_assignment;
    SELECT coalesce(max(id), 0) INTO v_orgbox FROM nw_orgbox;
    v_cars := generate_demo_car_rows_before_money(p_size, p_password);
    PERFORM set_config('mossbridge.bulk_load', 'on', true);

    -- Whatever the charges come to, some cars sell below them and some well above.
    UPDATE nw_assignment SET sale_amount = CASE id % 7 WHEN 3 THEN 25 + id % 25 ELSE 1500 + id % 1000 END
     WHERE id > v_car AND sale_amount IS NOT NULL AND cancelled = 0 AND id % 7 IN (3, 5);
    UPDATE nw_check k SET incoming = 0
     WHERE k.memo = 'Demo check' AND k.assignment_id > v_car;
    -- The types by what the car leaves to bill once the insurer has paid at most its advance
    -- charges in advance (114), so that every amount below comes out positive.
    UPDATE nw_invoice i
       SET invoice_type = CASE
               WHEN t.cancelled = 1 THEN 4
               WHEN t.charges - t.sale - t.advance_charges > 0 THEN 3 + 2 * (t.id / 7 % 2)::integer
               WHEN t.sale - t.charges > 0 AND t.id % 2 = 0 THEN 1
               ELSE 2
           END
      FROM (SELECT a.id, a.cancelled, coalesce(a.sale_amount, 0) AS sale,
                   coalesce(sum(c.amount), 0) AS charges,
                   coalesce(sum(c.amount) FILTER (WHERE c.charge_type = 5), 0) AS advance_charges
              FROM nw_assignment a LEFT JOIN nw_assignment_charge c ON c.assignment_id = a.id
             WHERE a.id > v_car
             GROUP BY a.id) t
     WHERE t.id = i.assignment_id AND i.memo = 'Demo invoice';

    UPDATE nw_orgbox o
       SET email = 'adjuster' || o.id || '@' || lower(n.code) || '.example.org',
           fax = '(214) 555-' || lpad((3000 + o.id % 6000)::text, 4, '0')
      FROM nw_network n
     WHERE n.id = o.network_id AND o.id > v_orgbox AND o.type = 3 AND o.vendor_id % 3 <> 0;
    RETURN v_cars;
END
$$;

-- The amounts, once the insurer's advance payments are there.
ALTER FUNCTION generate_demo(integer, text) RENAME TO generate_demo_before_invoice_amounts;

CREATE FUNCTION generate_demo(p_size integer, p_password text) RETURNS integer
LANGUAGE plpgsql VOLATILE SET search_path = mossbridge, oracle, public, pg_catalog, pg_temp AS $$
DECLARE
    v_cars integer;
BEGIN
    v_cars := generate_demo_before_invoice_amounts(p_size, p_password);
    PERFORM set_config('mossbridge.bulk_load', 'on', true);
    UPDATE nw_invoice i SET amount = demo_invoice_amount(i.invoice_type, i.assignment_id)
     WHERE i.memo = 'Demo invoice' AND i.incoming = 0;
    RETURN v_cars;
END
$$;

-- What an invoice of the type bills for the car, as its printed invoice adds it up: advance
-- charges (2) the car's advance charges; loss on sale (3) and final (5) all charges less the
-- sale amount and the advance payments received; cancellation (4) all charges less the
-- advance payments received. A credit (1), which prints no invoice of its own, gives the
-- insurer what the sale and its advance payments leave over the charges.
CREATE FUNCTION demo_invoice_amount(p_type integer, p_car bigint) RETURNS numeric
LANGUAGE sql STABLE SET search_path = mossbridge, oracle, public, pg_catalog, pg_temp AS $$
    SELECT CASE p_type
               WHEN 2 THEN t.advance_charges
               WHEN 4 THEN t.charges - t.paid
               WHEN 1 THEN t.sale + t.paid - t.charges
               ELSE t.charges - t.sale - t.paid
           END
      FROM (SELECT coalesce(a.sale_amount, 0) AS sale,
                   (SELECT coalesce(sum(c.amount), 0) FROM nw_assignment_charge c
                     WHERE c.assignment_id = a.id) AS charges,
                   (SELECT coalesce(sum(c.amount), 0) FROM nw_assignment_charge c
                     WHERE c.assignment_id = a.id AND c.charge_type = 5) AS advance_charges,
                   (SELECT coalesce(sum(k.amount), 0) FROM nw_check k
                     WHERE k.assignment_id = a.id AND k.incoming = 1 AND k.check_type = 2) AS paid
              FROM nw_assignment a WHERE a.id = p_car) t
$$;
REVOKE ALL ON FUNCTION demo_invoice_amount(integer, bigint) FROM PUBLIC;

RESET ROLE;
