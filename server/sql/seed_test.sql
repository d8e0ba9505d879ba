-- Test data for the integration tests: four networks with their login roles, roles with
-- tab lists, sub-roles, users with known test passwords, rules, pools, vendors and cars.
-- Runs once as the installer (a superuser) after the migrations.
-- The harness reads the seed_user lines below to list the users in harness.ini; keep
-- one call per line in this exact form.
SET search_path = mossbridge, oracle, public, pg_catalog;
SET mossbridge.bulk_load = 'off';

SELECT add_network('TARN', 'Tarn Salvage Network');
SELECT add_network('MOSB', 'Mossbridge Network');
SELECT add_network('DEMO', 'Demo Network');
SELECT add_network('NWST', 'Northwest Network');

UPDATE nw_network SET fax_suffix = '@fax.' || lower(code) || '.example.org',
       base_url = 'https://' || lower(code) || '.example.org/index.cfm',
       address = '1 Main Street', city = 'Dallas', state = 'TX', zip = '75201',
       phone = '214-555-0100', fax = '214-555-0101';
INSERT INTO nw_network_relationship (owner_network_id, handler_network_id)
SELECT o.id, h.id FROM nw_network o, nw_network h WHERE o.code = 'TARN' AND h.code IN ('TARN', 'MOSB');

-- Roles of the application with their tab lists; a role without tabs for the
-- "not properly configured" case.
INSERT INTO app_roles (appid, role, tabs)
SELECT a.id, r.role, r.tabs FROM apps a,
  (VALUES ('Admin', 'New Assignments,Needs Pickup,Active,Titles,Checks,Invoices,Pools,Vendors,UnAwarded,Live,Legal Hold,Locate,Summary,Reports'),
          ('Clerk', 'New Assignments,Needs Pickup,Active,Titles,Summary'),
          ('Viewer', 'Active,Summary'),
          ('Empty', '')) AS r(role, tabs)
 WHERE a.appname = 'Fendrake';
INSERT INTO app_subroles (role, parent_role)
SELECT s.role, r.id FROM app_roles r,
  (VALUES ('Clerk Titles', 'Clerk'), ('Clerk Money', 'Clerk')) AS s(role, parent)
 WHERE r.role = s.parent;

CREATE FUNCTION pg_temp.seed_user(p_key text, p_domain text, p_user text, p_full text,
                                  p_role text, p_password text, p_enabled int DEFAULT 1)
RETURNS bigint LANGUAGE plpgsql AS $$
DECLARE
    v_id bigint;
BEGIN
    INSERT INTO mossbridge.app_users (username, logindomain, fullname, enabled, email)
    VALUES (p_user, p_domain, p_full, p_enabled, p_key || '@example.org') RETURNING id INTO v_id;
    PERFORM mossbridge.set_password(v_id, p_password);
    INSERT INTO mossbridge.app_access (appid, userid, roleid)
    SELECT a.id, v_id, r.id FROM mossbridge.apps a JOIN mossbridge.app_roles r ON r.appid = a.id
     WHERE a.appname = 'Fendrake' AND r.role = p_role;
    RETURN v_id;
END
$$;

SELECT pg_temp.seed_user('tarn_admin', 'TARN', 'admin', 'Tarn Administrator', 'Admin', 'Tarn-Admin-7');
SELECT pg_temp.seed_user('tarn_clerk', 'TARN', 'clerk', 'Tarn Clerk', 'Clerk', 'Tarn-Clerk-7');
SELECT pg_temp.seed_user('tarn_notabs', 'TARN', 'notabs', 'Tarn Without Tabs', 'Empty', 'Tarn-NoTabs-7');
SELECT pg_temp.seed_user('tarn_disabled', 'TARN', 'gone', 'Tarn Disabled', 'Clerk', 'Tarn-Gone-7', 0);
SELECT pg_temp.seed_user('mosb_admin', 'MOSB', 'admin', 'Mossbridge Administrator', 'Admin', 'Mosb-Admin-7');
SELECT pg_temp.seed_user('mosb_viewer', 'MOSB', 'viewer', 'Mossbridge Viewer', 'Viewer', 'Mosb-Viewer-7');
SELECT pg_temp.seed_user('demo_admin', 'DEMO', 'demo', 'Demo User', 'Admin', 'Demo-Admin-7');
SELECT pg_temp.seed_user('nwst_clerk', 'NWST', 'clerk', 'Northwest Clerk', 'Clerk', 'Nwst-Clerk-7');
-- The Tarn administrator changes the rules shared by every network; the other networks'
-- administrators do not.
UPDATE app_users SET global_admin = 1 WHERE logindomain = 'TARN' AND username = 'admin';

-- Rules: the Clerk role may not delete cars nor see the admin menu; its Titles sub-role
-- gets the delete button back through an exception of its own ("Enabled" and "Visible": 3);
-- one user-level rule.
INSERT INTO app_security (appid, userid, form, control, value, formmode)
SELECT a.id, r.id, x.form, x.control, x.value, 0
  FROM apps a JOIN app_roles r ON r.appid = a.id,
       (VALUES ('Clerk', 'frmChildCarData', 'btnDelete', 3),
               ('Clerk', 'frmMain', 'itmAdmin', 2),
               ('Viewer', 'frmChildCarData', 'btnEdit', 1)) AS x(role, form, control, value)
 WHERE a.appname = 'Fendrake' AND r.role = x.role;
INSERT INTO app_security (appid, userid, form, control, value, formmode)
SELECT a.id, s.id, 'frmChildCarData', 'btnDelete', 3, 0
  FROM apps a, app_subroles s WHERE a.appname = 'Fendrake' AND s.role = 'Clerk Titles';
INSERT INTO app_security (appid, userid, form, control, value, formmode)
SELECT a.id, u.id, 'frmMain', 'itmAdmin', 0, 0
  FROM apps a, app_users u WHERE a.appname = 'Fendrake' AND u.logindomain = 'TARN' AND u.username = 'clerk';

-- The Admin role may read the commission report.
INSERT INTO app_rights (appid, owner_id, right_name)
SELECT a.id, r.id, 'CommissionReport' FROM apps a JOIN app_roles r ON r.appid = a.id
 WHERE a.appname = 'Fendrake' AND r.role = 'Admin';

INSERT INTO app_domain_printers (appid, domain, printerusage, printername, trayname, traycode)
SELECT a.id, 'TARN', 'Reports', 'PDF', NULL, NULL FROM apps a WHERE a.appname = 'Fendrake';

INSERT INTO qv_string (stringtype, skey, sdesc, svalue)
SELECT 9, n.code, t.sdesc, NULL FROM nw_network n, (VALUES ('CLEAR'), ('SALVAGE'), ('JUNK')) t(sdesc);
INSERT INTO qv_string (stringtype, skey, sdesc, svalue)
SELECT 32, n.code, 'Default scanner', 'paper=letter;dpi=200' FROM nw_network n;
INSERT INTO qv_string (stringtype, skey, sdesc, svalue)
SELECT t.t, '*', t.d, NULL FROM (VALUES (5, 'Towing'), (6, 'Storage'), (7, 'Title Fee')) t(t, d);

-- Pools, vendors with an office and an adjuster, and cars of each network.
INSERT INTO nw_pool (network_id, code, pool_name, pool_address, pool_city, pool_state, pool_zip,
                     pool_email, active)
SELECT n.id, left(n.code, 3) || '01', n.code || ' North Pool', '10 Yard Road', 'Dallas', 'TX', '75201',
       'pool@' || lower(n.code) || '.example.org', 1
  FROM nw_network n;
INSERT INTO nw_vendor (network_id, code, name)
SELECT n.id, 'V' || n.code, n.code || ' Insurance' FROM nw_network n;
INSERT INTO nw_orgbox (network_id, vendor_id, type, name, city, state, zip)
SELECT v.network_id, v.id, t.type, v.name || ' ' || t.label, 'Dallas', 'TX', '75201'
  FROM nw_vendor v, (VALUES (1, 'Office'), (3, 'Adjuster')) t(type, label);
INSERT INTO nw_orgbox_relationship (parent_orgbox_id, child_orgbox_id)
SELECT o.id, a.id FROM nw_orgbox o JOIN nw_orgbox a ON a.vendor_id = o.vendor_id AND a.type = 3
 WHERE o.type = 1;

INSERT INTO nw_assignment (origin_network_id, network_id, ctrl_num, claim_num, insured, year, make,
                           model, vin, location_zip, filing_id, adjuster_id, pool_id, call_date)
SELECT n.id, n.id, 1, n.code || '-CLAIM-1', 'Insured of ' || n.code, 2019, 'FORD', 'F-150',
       '1FTEW1E50KFA0000' || n.id, '75201',
       (SELECT o.id FROM nw_orgbox o WHERE o.network_id = n.id AND o.type = 1),
       (SELECT o.id FROM nw_orgbox o WHERE o.network_id = n.id AND o.type = 3),
       (SELECT p.id FROM nw_pool p WHERE p.network_id = n.id),
       to_date('01-DEC-2026', 'DD-MON-YYYY')
  FROM nw_network n;
-- A car that TARN originated and MOSB handles: both networks see it.
INSERT INTO nw_assignment (origin_network_id, network_id, ctrl_num, claim_num, insured, year, make, model)
SELECT o.id, h.id, 2, 'TARN-MOSB-1', 'Shared Insured', 2020, 'TOYOTA', 'CAMRY'
  FROM nw_network o, nw_network h WHERE o.code = 'TARN' AND h.code = 'MOSB';
UPDATE nw_network SET ctrl_num = 2;

INSERT INTO nw_assignment_comment (assignment_id, user_id, username, cmts)
SELECT a.id, NULL, 'seed', 'First comment of ' || a.claim_num FROM nw_assignment a;
INSERT INTO nw_assignment_charge (assignment_id, charge_type, charge_text, amount)
SELECT a.id, 6, 'Storage', 125.50 FROM nw_assignment a;
INSERT INTO nw_invoice (assignment_id, num, amount, date_time, incoming, invoice_type, memo)
SELECT a.id, 1000 + a.id, 250.00, to_date('05-DEC-2026', 'DD-MON-YYYY'), 0, 5, 'Final' FROM nw_assignment a;
INSERT INTO nw_check (num, date_time, amount, incoming, check_type, assignment_id, memo)
SELECT (2000 + a.id)::text, to_date('06-DEC-2026', 'DD-MON-YYYY'), 100.00, 1, 1, a.id, 'Proceeds' FROM nw_assignment a;

-- Partner cars: one ready for auction per network, one not yet given to any network.
INSERT INTO cars (network_id, vin, year, make, model, qa_status)
SELECT n.id, 'PARTNERVIN' || n.id, 2018, 'HONDA', 'CIVIC', 2 FROM nw_network n;
INSERT INTO cars (network_id, vin, year, make, model, qa_status) VALUES (NULL, 'PARTNERVINFREE', 2017, 'KIA', 'RIO', 0);
INSERT INTO pl_inventory (pool_id, picture1, picture2) SELECT p.id, 'front.jpg', 'rear.jpg' FROM nw_pool p;
