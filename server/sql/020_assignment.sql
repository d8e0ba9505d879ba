-- The car record's remaining pieces: the network rules of a car that row-level security
-- alone cannot express, and the columns of the car lists' detail row.
SET ROLE mossbridge_owner;
SET search_path = mossbridge, oracle, public, pg_catalog;

-- A network session creates cars for its own network only, never moves a car's origin,
-- and hands a car only to itself or to a handler network the origin may give cars to.
-- Only the origin network changes the handler. Row-level security lets a handler
-- network's session write the car; without this it could make itself the origin and
-- take the car away from the network that created it.
CREATE FUNCTION assignment_networks_check() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = mossbridge, oracle, public, pg_catalog AS $$
DECLARE
    v_me bigint := current_network_id();
BEGIN
    IF v_me IS NULL THEN
        RETURN NEW;
    END IF;
    IF TG_OP = 'INSERT' AND NEW.origin_network_id IS DISTINCT FROM v_me THEN
        RAISE EXCEPTION 'A new car belongs to the network that creates it'
            USING ERRCODE = 'insufficient_privilege';
    END IF;
    IF TG_OP = 'UPDATE' AND NEW.origin_network_id IS DISTINCT FROM OLD.origin_network_id THEN
        RAISE EXCEPTION 'The network that created a car cannot be changed'
            USING ERRCODE = 'insufficient_privilege';
    END IF;
    IF TG_OP = 'INSERT' OR NEW.network_id IS DISTINCT FROM OLD.network_id THEN
        IF TG_OP = 'UPDATE' AND OLD.origin_network_id <> v_me THEN
            RAISE EXCEPTION 'Only the network that created a car may change its handler'
                USING ERRCODE = 'insufficient_privilege';
        END IF;
        IF NEW.network_id <> NEW.origin_network_id AND NOT EXISTS (
                SELECT 1 FROM nw_network_relationship r
                 WHERE r.owner_network_id = NEW.origin_network_id
                   AND r.handler_network_id = NEW.network_id) THEN
            RAISE EXCEPTION 'Network % does not handle cars of this network', NEW.network_id
                USING ERRCODE = 'insufficient_privilege';
        END IF;
    END IF;
    RETURN NEW;
END
$$;
CREATE TRIGGER nw_assignment_networks BEFORE INSERT OR UPDATE OF origin_network_id, network_id
    ON nw_assignment FOR EACH ROW EXECUTE FUNCTION assignment_networks_check();

-- The detail row of the car lists also names the filing entity's name for the title
-- ("Vendor Info" of the detail page) and the pool's company.
CREATE OR REPLACE VIEW vw_nw_assignment_pool_adjuster WITH (security_invoker = true) AS
SELECT v.*,
       f.name_for_title AS orgbox_name_for_title,
       p.company_name AS pool_company_name
  FROM vw_nw_assignment_pool_vendor v
  LEFT JOIN nw_orgbox f ON f.id = v.filing_id
  LEFT JOIN nw_pool p ON p.id = v.pool_id;
GRANT SELECT ON vw_nw_assignment_pool_adjuster TO mossbridge_network;
