-- AGE of the Live, UnAwarded and Legal Hold lists, as in the other status views: whole days
-- the car has been in that state. Live: since the auction started; UnAwarded: since the
-- auction ended; Legal Hold (no date of its own is kept for the hold): since the insurer's
-- call, or the car's creation, as in New Assignments.
SET ROLE mossbridge_owner;
SET search_path = mossbridge, oracle, public, pg_catalog;

CREATE OR REPLACE VIEW vw_nw_live WITH (security_invoker = true) AS
SELECT v.*, trunc(oracle.sysdate() - v.auction_start_date)::integer AS age
  FROM vw_nw_assignment_pool_vendor v
 WHERE v.action_pending = 1 AND v.auction_start_date IS NOT NULL AND v.auction_award_date IS NULL
   AND (v.auction_end_date IS NULL OR v.auction_end_date >= oracle.sysdate());

CREATE OR REPLACE VIEW vw_nw_unawarded WITH (security_invoker = true) AS
SELECT v.*, trunc(oracle.sysdate() - v.auction_end_date)::integer AS age
  FROM vw_nw_assignment_pool_vendor v
 WHERE v.action_pending = 1 AND v.auction_end_date < oracle.sysdate() AND v.auction_award_date IS NULL;

CREATE OR REPLACE VIEW vw_nw_legal_hold WITH (security_invoker = true) AS
SELECT v.*, floor(oracle.sysdate() - coalesce(v.call_date, v.date_created))::integer AS age
  FROM vw_nw_assignment_pool_vendor v WHERE v.legal_hold = 1;
