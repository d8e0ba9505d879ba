-- The car list views: every car column with its pool, vendor, filing entity, adjuster,
-- networks and money, and one view per status tab. All run with the session's rights
-- (security_invoker), so a session lists only its network's cars.
SET ROLE mossbridge_owner;
SET search_path = mossbridge, oracle, public, pg_catalog;

CREATE VIEW vw_nw_vendor_orgbox WITH (security_invoker = true) AS
SELECT o.id AS orgbox_id, o.vendor_id, v.name AS vendor_name, v.code AS vendor_code, o.network_id, o.type,
       o.name, o.display_name, o.address1, o.address2, o.city, o.state, o.zip, o.phone, o.fax, o.email
  FROM nw_orgbox o
  JOIN nw_vendor v ON v.id = o.vendor_id;

-- The damage of a car as words, in the fixed order of the damage flags.
CREATE VIEW vw_nw_loss_codes WITH (security_invoker = true) AS
SELECT a.id, a.primary_damage, a.secondary_damage, a.water_level,
       rtrim(concat(CASE WHEN a.collision = 1 THEN 'COLLISION,' END, CASE WHEN a.front = 1 THEN 'FRONT,' END,
                    CASE WHEN a.right_front = 1 THEN 'RIGHT FRONT,' END, CASE WHEN a.left_front = 1 THEN 'LEFT FRONT,' END,
                    CASE WHEN a.rear = 1 THEN 'REAR,' END, CASE WHEN a.right_rear = 1 THEN 'RIGHT REAR,' END,
                    CASE WHEN a.left_rear = 1 THEN 'LEFT REAR,' END, CASE WHEN a.right_side = 1 THEN 'RIGHT SIDE,' END,
                    CASE WHEN a.left_side = 1 THEN 'LEFT SIDE,' END, CASE WHEN a.all_over = 1 THEN 'ALL OVER,' END,
                    CASE WHEN a.undercarriage = 1 THEN 'UNDERCARRIAGE,' END, CASE WHEN a.roll = 1 THEN 'ROLL,' END,
                    CASE WHEN a.fire = 1 THEN 'FIRE,' END, CASE WHEN a.engine_burn = 1 THEN 'ENGINE BURN,' END,
                    CASE WHEN a.interior_burn = 1 THEN 'INTERIOR BURN,' END, CASE WHEN a.total_burn = 1 THEN 'TOTAL BURN,' END,
                    CASE WHEN a.hail = 1 THEN 'HAIL,' END, CASE WHEN a.water = 1 THEN 'FLOOD,' END,
                    CASE WHEN a.fresh_water = 1 THEN 'FRESH WATER,' END, CASE WHEN a.salt_water = 1 THEN 'SALT WATER,' END,
                    CASE WHEN a.theft = 1 THEN 'THEFT,' END, CASE WHEN a.operable = 1 THEN 'OPERABLE,' END,
                    CASE WHEN a.non_operable = 1 THEN 'INOPERABLE,' END, CASE WHEN a.stripped = 1 THEN 'STRIPPED,' END,
                    CASE WHEN a.vandalized = 1 THEN 'VANDALIZED,' END), ',') AS damage_text
  FROM nw_assignment a;

CREATE VIEW vw_nw_assignment_pool_vendor WITH (security_invoker = true) AS
SELECT a.*,
       d.name AS disposition,
       v.name AS vendor_name, v.code AS vendor_code, f.vendor_id,
       f.name AS filing_entity_name,
       concat_ws(', ', f.address1, f.city, nullif(concat_ws(' ', f.state, f.zip), '')) AS filing_entity_address,
       f.fax AS filing_entity_fax,
       p.code AS pool_code, p.pool_name, p.pool_phone, p.pool_fax, p.pool_email, p.pool_email_title,
       p.pool_email_dispatch, p.pool_email_manager, p.pool_city, p.pool_state, p.pool_zip,
       p.pool_address, p.contact_method AS pool_contact_method,
       adj.name AS adjuster_name, adj.phone AS adjuster_phone, adj.email AS adjuster_email, adj.fax AS adjuster_fax,
       o.code AS origin_network_code, n.code AS network_code,
       coalesce(m.pool_charges, 0) AS due_to_pool,
       coalesce(a.sale_amount, 0) - coalesce(m.all_charges, 0) AS due_to_vendor,
       m.vendor_billed_date, m.vendor_paid_date
  FROM nw_assignment a
  JOIN nw_network n ON n.id = a.network_id
  JOIN nw_network o ON o.id = a.origin_network_id
  LEFT JOIN nw_disposition d ON d.id = a.disposition_id
  LEFT JOIN nw_pool p ON p.id = a.pool_id
  LEFT JOIN nw_orgbox f ON f.id = a.filing_id
  LEFT JOIN nw_vendor v ON v.id = f.vendor_id
  LEFT JOIN nw_orgbox adj ON adj.id = a.adjuster_id
  LEFT JOIN LATERAL (
      SELECT (SELECT sum(c.amount) FROM nw_assignment_charge c WHERE c.assignment_id = a.id AND c.charge_type = 6) AS pool_charges,
             (SELECT sum(c.amount) FROM nw_assignment_charge c WHERE c.assignment_id = a.id) AS all_charges,
             (SELECT max(i.date_time) FROM nw_invoice i WHERE i.assignment_id = a.id) AS vendor_billed_date,
             (SELECT max(k.date_time) FROM nw_check k WHERE k.assignment_id = a.id AND k.incoming = 1) AS vendor_paid_date
  ) m ON true;

-- Every car, for the Locate window.
CREATE VIEW vw_nw_locate WITH (security_invoker = true) AS
SELECT * FROM vw_nw_assignment_pool_vendor;

-- Status tabs (New Assignments and the detail view come with 020_assignment.sql). AGE is
-- the number of days the car has been in its status (the Summary tab counts cars older
-- than the network's staleness limits).
CREATE VIEW vw_nw_needs_pickup WITH (security_invoker = true) AS
SELECT v.*, trunc(oracle.sysdate() - coalesce(v.date_assigned_to_pool, v.date_created))::integer AS age
  FROM vw_nw_assignment_pool_vendor v
 WHERE v.action_pending = 1 AND v.pool_id IS NOT NULL AND v.pickup_date IS NULL AND coalesce(v.legal_hold, 0) = 0;

CREATE VIEW vw_nw_active WITH (security_invoker = true) AS
SELECT v.*, trunc(oracle.sysdate() - v.pickup_date)::integer AS age
  FROM vw_nw_assignment_pool_vendor v
 WHERE v.action_pending = 1 AND v.pool_id IS NOT NULL AND v.pickup_date IS NOT NULL AND coalesce(v.legal_hold, 0) = 0;

CREATE VIEW vw_nw_titles WITH (security_invoker = true) AS
SELECT v.*, trunc(oracle.sysdate() - coalesce(v.title_state_sent_date, v.title_vendor_received_date, v.pickup_date,
                                              v.date_created))::integer AS age
  FROM vw_nw_assignment_pool_vendor v
 WHERE v.action_pending = 1 AND v.pickup_date IS NOT NULL AND v.title_pool_sent_date IS NULL;

CREATE VIEW vw_nw_live WITH (security_invoker = true) AS
SELECT v.* FROM vw_nw_assignment_pool_vendor v
 WHERE v.action_pending = 1 AND v.auction_start_date IS NOT NULL AND v.auction_award_date IS NULL
   AND (v.auction_end_date IS NULL OR v.auction_end_date >= oracle.sysdate());

CREATE VIEW vw_nw_unawarded WITH (security_invoker = true) AS
SELECT v.* FROM vw_nw_assignment_pool_vendor v
 WHERE v.action_pending = 1 AND v.auction_end_date < oracle.sysdate() AND v.auction_award_date IS NULL;

CREATE VIEW vw_nw_legal_hold WITH (security_invoker = true) AS
SELECT v.* FROM vw_nw_assignment_pool_vendor v WHERE v.legal_hold = 1;

CREATE VIEW vw_nw_checks WITH (security_invoker = true) AS
SELECT k.*, a.insurance_ctrl_num, a.network_id, a.origin_network_id, a.action_pending, a.ctrl_num, a.claim_num
  FROM nw_check k JOIN nw_assignment a ON a.id = k.assignment_id;

CREATE VIEW vw_nw_invoices WITH (security_invoker = true) AS
SELECT i.*, a.insurance_ctrl_num, a.network_id, a.origin_network_id, a.action_pending, a.ctrl_num, a.claim_num
  FROM nw_invoice i JOIN nw_assignment a ON a.id = i.assignment_id;

GRANT SELECT ON vw_nw_vendor_orgbox, vw_nw_loss_codes, vw_nw_assignment_pool_vendor,
    vw_nw_locate, vw_nw_needs_pickup, vw_nw_active, vw_nw_titles, vw_nw_live,
    vw_nw_unawarded, vw_nw_legal_hold, vw_nw_checks, vw_nw_invoices TO mossbridge_network;
