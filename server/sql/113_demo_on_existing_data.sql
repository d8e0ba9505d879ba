-- The demo generator on top of data already in the database (the test seed, an earlier
-- run): it links only the entities it makes itself. Before, it linked every office,
-- region and adjuster of a vendor, also those that were linked already, and the
-- generation stopped at the first link the link check refused. The rows of the demo cars
-- are made by generate_demo_car_rows (generate_demo_cars sets their damage flags after it).
SET ROLE mossbridge_owner;
SET search_path = mossbridge, oracle, public, pg_catalog;

CREATE OR REPLACE FUNCTION generate_demo_car_rows(p_size integer, p_password text) RETURNS integer
LANGUAGE plpgsql VOLATILE SET search_path = mossbridge, oracle, public, pg_catalog, pg_temp AS $$
DECLARE
    -- Today once: the dates of every car are counted back from it.
    v_now   oracle.date := oracle.sysdate();
    v_app   bigint;
    v_first bigint;
    v_orgbox bigint;
    v_cars  integer;
    v_code  text;
    v_users bigint[];
    v_names text[];
BEGIN
    IF p_size < 0 THEN
        RAISE EXCEPTION 'size must not be negative';
    END IF;
    IF coalesce(p_password, '') = '' THEN
        RAISE EXCEPTION 'a password for the demo users is required';
    END IF;
    -- The change log of a bulk load would only repeat the rows.
    PERFORM set_config('mossbridge.bulk_load', 'on', true);

    SELECT id INTO v_app FROM apps WHERE appname = 'Fendrake';
    PERFORM add_network('DEMO', 'Demo Salvage Network');
    PERFORM add_network('TARN', 'Tarn Salvage Network');
    PERFORM add_network('MOSB', 'Mossbridge Network');
    PERFORM add_network('NWST', 'Northwest Network');
    UPDATE nw_network SET fax_suffix = coalesce(fax_suffix, '@fax.' || lower(code) || '.example.org'),
           base_url = coalesce(base_url, 'https://' || lower(code) || '.example.org/index.cfm'),
           city = coalesce(city, 'Dallas'), state = coalesce(state, 'TX'), zip = coalesce(zip, '75201');
    INSERT INTO nw_network_relationship (owner_network_id, handler_network_id)
    SELECT o.id, h.id FROM nw_network o, nw_network h WHERE o.code = 'DEMO'
    ON CONFLICT DO NOTHING;

    INSERT INTO app_roles (appid, role, tabs)
    SELECT v_app, r.role, r.tabs
      FROM (VALUES ('Admin', 'New Assignments,Needs Pickup,Active,Titles,Checks,Invoices,Pools,Vendors,UnAwarded,Live,Legal Hold,Locate,Summary,Reports'),
                   ('Clerk', 'New Assignments,Needs Pickup,Active,Titles,Summary'),
                   ('Viewer', 'Active,Summary')) AS r(role, tabs)
     WHERE NOT EXISTS (SELECT 1 FROM app_roles x WHERE x.appid = v_app AND x.role = r.role);

    -- Users that exist already keep their passwords and rights.
    WITH created AS (
        INSERT INTO app_users (username, logindomain, fullname, email)
        SELECT u.username, n.code, initcap(lower(n.code)) || ' ' || u.fullname,
               u.username || '@' || lower(n.code) || '.example.org'
          FROM nw_network n, (VALUES ('demo', 'Demo User'), ('clerk', 'Clerk'), ('viewer', 'Viewer')) AS u(username, fullname)
         WHERE n.code IN ('DEMO', 'TARN', 'MOSB', 'NWST')
           AND NOT EXISTS (SELECT 1 FROM app_users x WHERE upper(x.logindomain) = n.code AND upper(x.username) = upper(u.username))
        RETURNING id, username)
    SELECT array_agg(id), array_agg(username) INTO v_users, v_names FROM created;
    PERFORM set_password(u, p_password) FROM unnest(v_users) u;
    INSERT INTO app_access (appid, userid, roleid)
    SELECT v_app, x.id, r.id FROM unnest(v_users, v_names) AS x(id, username)
      JOIN app_roles r ON r.appid = v_app
                      AND r.role = CASE x.username WHEN 'demo' THEN 'Admin' WHEN 'clerk' THEN 'Clerk' ELSE 'Viewer' END
    ON CONFLICT DO NOTHING;

    -- Pools and vendors of each network, scaled with the number of cars.
    INSERT INTO nw_pool (network_id, code, company_name, pool_name, pool_address, pool_city, pool_state, pool_zip,
                         pool_phone, pool_email, latitude, longitude, active, contact_method)
    SELECT n.id, left(n.code, 2) || lpad(g::text, 4, '0'), 'Pool Company ' || g, n.code || ' Pool ' || g,
           g || ' Yard Road', l.city, l.state, l.zip_code, '555-01' || lpad((g % 100)::text, 2, '0'),
           'pool' || g || '@' || lower(n.code) || '.example.org', l.latitude, l.longitude,
           CASE WHEN g % 10 = 0 THEN 0 ELSE 1 END, g % 2
      FROM nw_network n
      CROSS JOIN generate_series(1, greatest(5, p_size / 500)) g
      JOIN LATERAL (SELECT * FROM locate ORDER BY zip_code OFFSET (g % 10) LIMIT 1) l ON true;
    INSERT INTO nw_vendor (network_id, code, name)
    SELECT n.id, 'V' || lpad(g::text, 5, '0'), 'Insurer ' || g || ' of ' || n.code
      FROM nw_network n CROSS JOIN generate_series(1, greatest(5, p_size / 1000)) g;
    -- Only the entities made here are linked: those of data already in the database (an
    -- earlier run, the test seed) keep the links they have.
    SELECT coalesce(max(id), 0) INTO v_orgbox FROM nw_orgbox;
    INSERT INTO nw_orgbox (network_id, vendor_id, type, name, display_name, city, state, zip, phone, company_name,
                           name_for_title)
    SELECT v.network_id, v.id, t.type, v.name || ' ' || t.label, v.name || ' ' || t.label, 'Dallas', 'TX', '75201',
           '555-0200', v.name, v.name
      FROM nw_vendor v, (VALUES (1, 'Office'), (2, 'Region'), (3, 'Adjuster A'), (3, 'Adjuster B')) t(type, label)
     WHERE NOT EXISTS (SELECT 1 FROM nw_orgbox o WHERE o.vendor_id = v.id);
    INSERT INTO nw_orgbox_relationship (parent_orgbox_id, child_orgbox_id)
    SELECT p.id, c.id FROM nw_orgbox p JOIN nw_orgbox c ON c.vendor_id = p.vendor_id
     WHERE p.id > v_orgbox AND c.id > v_orgbox
       AND ((p.type = 1 AND c.type = 3) OR (p.type = 2 AND c.type = 1));

    -- Cars: 70 % in DEMO, the rest spread over the other networks; the status cycles
    -- through new, needs pickup, active, titles, auction, sold, legal hold, closed and
    -- cancelled.
    v_first := nextval('seq_nw_assignment');
    CREATE TEMP TABLE demo_cars ON COMMIT DROP AS
    SELECT g AS n, v_first + g AS id,
           CASE WHEN g % 10 < 7 THEN 'DEMO' WHEN g % 10 = 7 THEN 'TARN' WHEN g % 10 = 8 THEN 'MOSB' ELSE 'NWST' END AS code,
           (g / 10) % 9 AS status
      FROM generate_series(0, p_size - 1) g;
    PERFORM setval('seq_nw_assignment', v_first + greatest(p_size, 1));

    -- Each car takes the k-th place, pool and vendor of its network (k from its number):
    -- numbered once here and joined on k, so that the cost per car stays the same however
    -- many pools and vendors there are.
    CREATE TEMP TABLE demo_places ON COMMIT DROP AS
    SELECT row_number() OVER (ORDER BY zip_code) - 1 AS k, city, state, zip_code
      FROM (SELECT * FROM locate ORDER BY zip_code LIMIT 10) x;
    CREATE TEMP TABLE demo_pools ON COMMIT DROP AS
    SELECT network_id, id, row_number() OVER (PARTITION BY network_id ORDER BY id) - 1 AS k FROM nw_pool;
    CREATE TEMP TABLE demo_vendors ON COMMIT DROP AS
    SELECT network_id, id, row_number() OVER (PARTITION BY network_id ORDER BY id) - 1 AS k FROM nw_vendor;
    CREATE TEMP TABLE demo_adjusters ON COMMIT DROP AS
    SELECT vendor_id, min(id) AS id FROM nw_orgbox WHERE type = 3 GROUP BY vendor_id;
    ANALYZE demo_cars;
    ANALYZE demo_places;
    ANALYZE demo_pools;
    ANALYZE demo_vendors;
    ANALYZE demo_adjusters;

    INSERT INTO nw_assignment (
        id, origin_network_id, network_id, ctrl_num, isvalid, date_created, entered_by, insurance_ctrl_num,
        adjuster_id, filing_id, claim_num, insured, claimant, lawsuit, payee, year, make, model, body_type, color,
        vin, license_plate_num, license_state, current_mileage, actual_mileage, actual_value, salvage_value,
        repair_estimate, collision, front, rear, fire, water, theft, operable, non_operable, primary_damage,
        business_location, location_name, location_address, location_city, location_state, location_zip,
        phone_business, disposition_id, final_invoice_type, call_date, loss_date, date_assigned_to_pool, pickup_date,
        pool_id, pool_stock_num, auction_start_date, auction_end_date, auction_award_date, sale_date, sale_amount,
        buyer_name, buyer_city, buyer_state, title_num, title_vendor_received_date, title_state_sent_date,
        status_new_assignment, status_needs_pickup, status_active, status_titles, status_closed, action_pending,
        needs_attention, new_notes, cancelled, cancel_date, closed_date, legal_hold, charges_done, text_status)
    SELECT c.id, n.id, n.id,
           row_number() OVER (PARTITION BY n.id ORDER BY c.n) + n.ctrl_num, 1,
           v_now - 31 - (c.n % 365), left(n.code || ' Clerk', 20), 'IC' || c.n,
           adj.id, fil.id, n.code || '-' || lpad(c.n::text, 7, '0'),
           'Insured ' || c.n, 'Claimant ' || c.n, CASE WHEN c.status = 6 THEN 1 ELSE 0 END, 'Payee ' || (c.n % 50),
           1995 + c.n % 30, (ARRAY['FORD', 'TOYOTA', 'HONDA', 'CHEVROLET', 'NISSAN', 'DODGE'])[1 + c.n % 6],
           (ARRAY['F-150', 'CAMRY', 'ACCORD', 'MALIBU', 'ALTIMA', 'RAM'])[1 + c.n % 6], 'SEDAN',
           (ARRAY['WHITE', 'BLACK', 'SILVER', 'RED', 'BLUE'])[1 + c.n % 5],
           upper(substr(md5(c.n::text), 1, 17)), 'P' || (c.n % 99999), 'TX', 10000 + (c.n % 150000), 1,
           2000 + (c.n % 20000), 500 + (c.n % 3000), 1000 + (c.n % 9000),
           (c.n % 2), (c.n % 3 = 0)::int, (c.n % 5 = 0)::int, (c.n % 17 = 0)::int, (c.n % 13 = 0)::int,
           (c.n % 23 = 0)::int, (c.n % 2), 1 - (c.n % 2),
           (ARRAY['COLLISION', 'FLOOD', 'HAIL', 'THEFT RECOVERY', 'BURN'])[1 + c.n % 5],
           c.n % 2, 'Location ' || c.n, c.n || ' Main Street', l.city, l.state, l.zip_code, '555-0300',
           1 + c.n % 3, c.n % 2,
           v_now - 31 - (c.n % 365) - 2, v_now - 31 - (c.n % 365) - 10,
           CASE WHEN c.status >= 1 THEN v_now - 31 - (c.n % 365) + 1 END,
           CASE WHEN c.status >= 2 THEN v_now - 31 - (c.n % 365) + 3 END,
           CASE WHEN c.status >= 1 THEN p.id END,
           CASE WHEN c.status >= 1 THEN 'S' || c.n END,
           CASE WHEN c.status >= 4 THEN v_now - 31 - (c.n % 365) + 20 END,
           CASE WHEN c.status >= 4 THEN v_now - 31 - (c.n % 365) + 27 END,
           CASE WHEN c.status >= 5 THEN v_now - 31 - (c.n % 365) + 28 END,
           CASE WHEN c.status >= 5 THEN v_now - 31 - (c.n % 365) + 30 END,
           CASE WHEN c.status >= 5 THEN 800 + (c.n % 5000) END,
           CASE WHEN c.status >= 5 THEN 'Buyer ' || (c.n % 300) END,
           CASE WHEN c.status >= 5 THEN 'Houston' END, CASE WHEN c.status >= 5 THEN 'TX' END,
           CASE WHEN c.status >= 3 THEN 'T' || c.n END,
           CASE WHEN c.status >= 3 THEN v_now - 31 - (c.n % 365) + 12 END,
           CASE WHEN c.status >= 3 AND c.n % 2 = 0 THEN v_now - 31 - (c.n % 365) + 15 END,
           (c.status = 0)::int, (c.status = 1)::int, (c.status IN (2, 4, 5, 6))::int, (c.status = 3)::int,
           (c.status IN (7, 8))::int,
           CASE WHEN c.status IN (7, 8) THEN 0 ELSE 1 END,
           (c.n % 11 = 0)::int, (c.n % 7 = 0)::int,
           (c.status = 8)::int, CASE WHEN c.status = 8 THEN v_now - 31 - (c.n % 365) + 5 END,
           CASE WHEN c.status IN (7, 8) THEN trunc(v_now - 31 - (c.n % 365) + 40) END,
           (c.status = 6)::int, (c.status >= 5)::int,
           (ARRAY['New', 'Waiting for pickup', 'In pool', 'Title work', 'On auction', 'Sold', 'Legal hold', 'Closed', 'Cancelled'])[1 + c.status]
      FROM demo_cars c
      JOIN nw_network n ON n.code = c.code
      JOIN demo_places l ON l.k = c.n % 10
      LEFT JOIN demo_pools p ON p.network_id = n.id AND p.k = c.n % greatest(5, p_size / 500)
      LEFT JOIN demo_vendors v ON v.network_id = n.id AND v.k = c.n % greatest(5, p_size / 1000)
      LEFT JOIN nw_orgbox fil ON fil.vendor_id = v.id AND fil.type = 1
      LEFT JOIN demo_adjusters adj ON adj.vendor_id = v.id;
    GET DIAGNOSTICS v_cars = ROW_COUNT;
    -- The joins below need the new rows' statistics: planned with none, each of them
    -- became a nested loop over all cars and the generator quadratic in its size.
    ANALYZE demo_cars;
    ANALYZE nw_assignment;
    UPDATE nw_network n SET ctrl_num = coalesce((SELECT max(a.ctrl_num) FROM nw_assignment a WHERE a.network_id = n.id), 0);

    -- Money and notes of the new cars.
    INSERT INTO nw_assignment_charge (assignment_id, date_time, charge_type, charge_text, amount)
    SELECT a.id, a.date_created + t.d, t.type, t.text, (25 + (a.id % 400))::numeric + t.d
      FROM nw_assignment a JOIN demo_cars c ON c.id = a.id,
           (VALUES (5, 'Towing', 1), (6, 'Storage', 2), (7, 'Title Fee', 3)) t(type, text, d)
     WHERE c.status >= 1 AND (t.type <> 7 OR c.status >= 3);
    INSERT INTO nw_check (num, date_time, amount, reference, edited_by, incoming, memo, check_type, assignment_id)
    SELECT lpad(a.id::text, 8, '0'), a.date_created + 30, coalesce(a.sale_amount, 100), 'REF' || a.id, 'demo',
           (a.id % 2)::int, 'Demo check', 1 + (a.id % 3)::int, a.id
      FROM nw_assignment a JOIN demo_cars c ON c.id = a.id WHERE c.status >= 5;
    INSERT INTO nw_invoice (assignment_id, num, amount, date_time, incoming, invoice_type, memo)
    SELECT a.id, a.id, 150 + (a.id % 900), a.date_created + 31, 0, 1 + (a.id % 5)::int, 'Demo invoice'
      FROM nw_assignment a JOIN demo_cars c ON c.id = a.id WHERE c.status >= 5;
    INSERT INTO nw_assignment_comment (assignment_id, user_id, added_date, username, cmts)
    SELECT a.id, NULL, a.date_created + 1, 'demo', 'Assignment received for ' || a.claim_num
      FROM nw_assignment a JOIN demo_cars c ON c.id = a.id;

    -- Every third car on auction or sold is linked to a partner car.
    INSERT INTO cars (network_id, nw_assignment_id, vin, year, make, model, qa_status, sale_date, vehiclerelease_date)
    SELECT a.network_id, a.id, a.vin, a.year, a.make, a.model, 2, a.sale_date, a.pickup_date
      FROM nw_assignment a JOIN demo_cars c ON c.id = a.id
     WHERE c.status IN (4, 5) AND c.n % 3 = 0;
    UPDATE nw_assignment a SET qv_carid = k.carid
      FROM cars k JOIN demo_cars c ON c.id = k.nw_assignment_id
     WHERE a.id = k.nw_assignment_id;

    FOREACH v_code IN ARRAY ARRAY['DEMO', 'TARN', 'MOSB', 'NWST'] LOOP
        INSERT INTO qv_string (stringtype, skey, sdesc, svalue)
        SELECT 9, v_code, t, NULL FROM unnest(ARRAY['CLEAR', 'SALVAGE', 'JUNK']) t
         WHERE NOT EXISTS (SELECT 1 FROM qv_string q WHERE q.stringtype = 9 AND q.skey = v_code);
    END LOOP;
    RETURN v_cars;
END
$$;

RESET ROLE;
