-- A partner car given to no network is open to every network only while it is linked to
-- no car: once linked, only the networks that see that car (and the car's own network)
-- reach it, so another network can neither read nor unlink it.
SET ROLE mossbridge_owner;
SET search_path = mossbridge, oracle, public, pg_catalog;

ALTER POLICY cars_net ON cars
    USING (network_id = (SELECT current_network_id())
           OR (network_id IS NULL AND nw_assignment_id IS NULL)
           OR EXISTS (SELECT 1 FROM nw_assignment a WHERE a.id = cars.nw_assignment_id));
