-- The columns of the title-application form of one car, named like the form's fields.
SET ROLE mossbridge_owner;
SET search_path = mossbridge, oracle, public, pg_catalog;

-- Runs with the rights of the querying session, so a car of another network is not there.
CREATE VIEW vw_nw_title_application WITH (security_invoker = true) AS
SELECT a.id AS car_id,
       a.ctrl_num AS ctrl_num,
       a.vin AS vin,
       a.year AS year,
       a.make AS make,
       a.model AS model,
       a.body_type AS body_type,
       a.color AS color,
       a.license_plate_num AS license_plate_num,
       a.license_state AS license_state,
       a.title_num AS title_num,
       a.title_state AS title_state,
       a.name_for_title AS name_for_title,
       a.previous_owner_info AS previous_owner_info,
       a.current_mileage AS current_mileage,
       a.insured AS insured,
       a.claim_num AS claim_num
  FROM nw_assignment a;

GRANT SELECT ON vw_nw_title_application TO mossbridge_network;
