-- New Assignments, and the legal hold as a flag beside the status: a car on hold stays in
-- its status tab and is also listed in the Legal Hold tab.
SET ROLE mossbridge_owner;
SET search_path = mossbridge, oracle, public, pg_catalog;

-- Open valid cars not yet given to a pool. AGE: whole days since the insurer's call (or
-- the car's creation).
CREATE VIEW vw_nw_new_assignment WITH (security_invoker = true) AS
SELECT v.*, floor(oracle.sysdate() - coalesce(v.call_date, v.date_created))::integer AS age
  FROM vw_nw_assignment_pool_vendor v
 WHERE v.action_pending = 1 AND v.pool_id IS NULL AND coalesce(v.isvalid, 1) = 1;

CREATE OR REPLACE VIEW vw_nw_needs_pickup WITH (security_invoker = true) AS
SELECT v.*, trunc(oracle.sysdate() - coalesce(v.date_assigned_to_pool, v.date_created))::integer AS age
  FROM vw_nw_assignment_pool_vendor v
 WHERE v.action_pending = 1 AND v.pool_id IS NOT NULL AND v.pickup_date IS NULL;

CREATE OR REPLACE VIEW vw_nw_active WITH (security_invoker = true) AS
SELECT v.*, trunc(oracle.sysdate() - v.pickup_date)::integer AS age
  FROM vw_nw_assignment_pool_vendor v
 WHERE v.action_pending = 1 AND v.pool_id IS NOT NULL AND v.pickup_date IS NOT NULL;

GRANT SELECT ON vw_nw_new_assignment TO mossbridge_network;
