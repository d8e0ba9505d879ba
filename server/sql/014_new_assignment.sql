-- The New Assignments tab: open cars not yet given to a pool and not on legal hold.
-- AGE is the number of whole days since the insurer's call (or the car's creation).
SET ROLE mossbridge_owner;
SET search_path = mossbridge, oracle, public, pg_catalog;

CREATE VIEW vw_nw_new_assignment WITH (security_invoker = true) AS
SELECT v.*, trunc(oracle.sysdate() - coalesce(v.call_date, v.date_created))::integer AS age
  FROM vw_nw_assignment_pool_vendor v
 WHERE v.action_pending = 1 AND v.pool_id IS NULL AND coalesce(v.legal_hold, 0) = 0;

GRANT SELECT ON vw_nw_new_assignment TO mossbridge_network;
