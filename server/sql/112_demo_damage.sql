-- The demo cars' damage as a user reads it: the flags agree with the primary damage (a
-- collision has its box ticked and the front, the rear or both; a flood, a fire, a theft
-- and hail their own box and nothing else), instead of flags and words drawn apart.
SET ROLE mossbridge_owner;
SET search_path = mossbridge, oracle, public, pg_catalog;

ALTER FUNCTION generate_demo_cars(integer, text) RENAME TO generate_demo_car_rows;

CREATE FUNCTION generate_demo_cars(p_size integer, p_password text) RETURNS integer
LANGUAGE plpgsql VOLATILE SET search_path = mossbridge, oracle, public, pg_catalog, pg_temp AS $$
DECLARE
    v_before bigint;
    v_cars   integer;
BEGIN
    SELECT coalesce(max(id), 0) INTO v_before FROM nw_assignment;
    v_cars := generate_demo_car_rows(p_size, p_password);
    UPDATE nw_assignment a
       SET collision = (d.kind = 'COLLISION')::int,
           front = (d.kind = 'COLLISION' AND a.id % 3 <> 1)::int,
           rear = (d.kind = 'COLLISION' AND a.id % 3 <> 0)::int,
           water = (d.kind = 'FLOOD')::int,
           fresh_water = (d.kind = 'FLOOD')::int,
           hail = (d.kind = 'HAIL')::int,
           theft = (d.kind = 'THEFT RECOVERY')::int,
           fire = (d.kind = 'BURN')::int,
           engine_burn = (d.kind = 'BURN')::int
      FROM (SELECT id, upper(coalesce(primary_damage, '')) AS kind FROM nw_assignment WHERE id > v_before) d
     WHERE a.id = d.id;
    RETURN v_cars;
END
$$;
