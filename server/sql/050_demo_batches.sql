-- The demo data as a network has it between two batch runs: earlier invoice and check
-- batches have printed all but the latest outgoing invoices and checks of each network and
-- type, which wait for the next batch (outgoing checks unnumbered, as entered).
SET ROLE mossbridge_owner;
SET search_path = mossbridge, oracle, public, pg_catalog;

ALTER FUNCTION generate_demo(integer, text) RENAME TO generate_demo_cars;

CREATE FUNCTION generate_demo(p_size integer, p_password text) RETURNS integer
LANGUAGE plpgsql VOLATILE SET search_path = mossbridge, oracle, public, pg_catalog, pg_temp AS $$
DECLARE
    v_cars integer;
BEGIN
    v_cars := generate_demo_cars(p_size, p_password);
    UPDATE nw_invoice i SET reference = to_char(i.num)
      FROM (SELECT x.id, row_number() OVER (PARTITION BY a.network_id, x.invoice_type
                                            ORDER BY x.date_time DESC, x.id DESC) AS rn
              FROM nw_invoice x JOIN nw_assignment a ON a.id = x.assignment_id
             WHERE x.memo = 'Demo invoice' AND x.incoming = 0 AND x.reference IS NULL) r
     WHERE r.id = i.id AND r.rn > 3;
    UPDATE nw_check c SET reference = NULL, num = '0'
      FROM (SELECT x.id, row_number() OVER (PARTITION BY a.network_id, x.check_type
                                            ORDER BY x.date_time DESC, x.id DESC) AS rn
              FROM nw_check x JOIN nw_assignment a ON a.id = x.assignment_id
             WHERE x.memo = 'Demo check' AND x.incoming = 0) r
     WHERE r.id = c.id AND r.rn <= 2;
    RETURN v_cars;
END
$$;
