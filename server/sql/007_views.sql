-- Views. Every view runs with the rights of the querying session (security_invoker), so
-- the row-level security of the tables below applies through them.
SET ROLE mossbridge_owner;
SET search_path = mossbridge, oracle, public, pg_catalog;

CREATE VIEW vw_hw_application_users WITH (security_invoker = true) AS
SELECT u.id, u.username, u.fullname, u.logindomain, u.email, u.enabled, u.external,
       aa.appid, aa.roleid, r.role
  FROM app_users u
  JOIN app_access aa ON aa.userid = u.id
  LEFT JOIN app_roles r ON r.id = aa.roleid;

CREATE VIEW vw_nw_network_relationship WITH (security_invoker = true) AS
SELECT r.owner_network_id, o.code AS owner_network_code,
       r.handler_network_id, h.code AS handler_network_code, h.name AS handler_network_name
  FROM nw_network_relationship r
  JOIN nw_network o ON o.id = r.owner_network_id
  JOIN nw_network h ON h.id = r.handler_network_id;

CREATE VIEW vw_nw_orgbox_parent_child WITH (security_invoker = true) AS
SELECT r.parent_orgbox_id, p.name AS parent_name, p.type AS parent_type,
       r.child_orgbox_id, c.name AS child_name, c.type AS child_type
  FROM nw_orgbox_relationship r
  JOIN nw_orgbox p ON p.id = r.parent_orgbox_id
  JOIN nw_orgbox c ON c.id = r.child_orgbox_id;

-- A wide list of cars with their pool, vendor, adjuster and network, as the car lists read it.
CREATE VIEW vw_nw_car_list WITH (security_invoker = true) AS
SELECT a.id, a.ctrl_num, a.network_id, a.origin_network_id, n.code AS network_code,
       a.claim_num, a.insurance_ctrl_num, a.insured, a.claimant, a.year, a.make, a.model,
       a.body_type, a.color, a.vin, a.license_plate_num, a.license_state, a.current_mileage,
       a.actual_value, a.salvage_value, a.primary_damage, a.secondary_damage,
       a.location_city, a.location_state, a.location_zip,
       a.call_date, a.loss_date, a.date_created, a.date_assigned_to_pool, a.pickup_date,
       a.sale_date, a.sale_amount, a.closed_date, a.buyer_name,
       a.title_num, a.title_state_sent_date, a.title_state_received_date,
       a.action_pending, a.needs_attention, a.new_notes, a.legal_hold, a.charges_done,
       a.lawsuit, a.text_status,
       a.pool_id, p.code AS pool_code, p.pool_name, p.pool_city, p.pool_state,
       a.pool_stock_num,
       a.filing_id, f.name AS filing_name, f.vendor_id, v.name AS vendor_name,
       a.adjuster_id, adj.name AS adjuster_name,
       CASE WHEN a.action_pending = 0 THEN 'Closed'
            WHEN a.legal_hold = 1 THEN 'Legal Hold'
            WHEN a.pool_id IS NULL THEN 'New Assignment'
            WHEN a.pickup_date IS NULL THEN 'Needs Pickup'
            ELSE 'Active' END AS car_status
  FROM nw_assignment a
  JOIN nw_network n ON n.id = a.network_id
  LEFT JOIN nw_pool p ON p.id = a.pool_id
  LEFT JOIN nw_orgbox f ON f.id = a.filing_id
  LEFT JOIN nw_vendor v ON v.id = f.vendor_id
  LEFT JOIN nw_orgbox adj ON adj.id = a.adjuster_id;

GRANT SELECT ON vw_hw_application_users, vw_nw_network_relationship, vw_nw_orgbox_parent_child,
    vw_nw_car_list TO mossbridge_network;
