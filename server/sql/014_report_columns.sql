-- Columns the invoice and statistics reports read from the loss-code view.
SET ROLE mossbridge_owner;
SET search_path = mossbridge, oracle, public, pg_catalog;

-- LOSS_CODE: the primary damage, else the first damage word; LOSS_CODE_FULL: every damage
-- word of the car.
CREATE OR REPLACE VIEW vw_nw_loss_codes WITH (security_invoker = true) AS
SELECT x.*,
       coalesce(x.primary_damage, nullif(split_part(x.damage_text, ',', 1), '')) AS loss_code,
       x.damage_text AS loss_code_full
  FROM (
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
      FROM nw_assignment a
  ) x;
