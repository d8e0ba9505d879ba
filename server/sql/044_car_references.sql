-- A car makes its pool, filing entity and adjuster readable to every network that sees the
-- car, and an entity its vendor (the *_car policies of 005_security.sql). So a network
-- session names in a car only a pool or entity of the car's own networks (handler or
-- origin), and in an entity only a vendor of the entity's network: another network's rows
-- cannot be read by naming their ids. The check runs with the owner's rights, because the
-- origin names the pool of a handler network whose rows it does not see yet.
SET ROLE mossbridge_owner;
SET search_path = mossbridge, oracle, public, pg_catalog;

CREATE FUNCTION assignment_references_check() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = mossbridge, oracle, public, pg_catalog, pg_temp AS $$
BEGIN
    IF current_network_id() IS NULL THEN
        RETURN NEW;
    END IF;
    IF NEW.pool_id IS NOT NULL AND (TG_OP = 'INSERT' OR NEW.pool_id IS DISTINCT FROM OLD.pool_id)
       AND NOT EXISTS (SELECT 1 FROM nw_pool p WHERE p.id = NEW.pool_id
                                                 AND p.network_id IN (NEW.network_id, NEW.origin_network_id)) THEN
        RAISE EXCEPTION 'Pool % does not belong to the networks of this car', NEW.pool_id
            USING ERRCODE = 'insufficient_privilege';
    END IF;
    IF NEW.filing_id IS NOT NULL AND (TG_OP = 'INSERT' OR NEW.filing_id IS DISTINCT FROM OLD.filing_id)
       AND NOT EXISTS (SELECT 1 FROM nw_orgbox o WHERE o.id = NEW.filing_id
                                                   AND o.network_id IN (NEW.network_id, NEW.origin_network_id)) THEN
        RAISE EXCEPTION 'Entity % does not belong to the networks of this car', NEW.filing_id
            USING ERRCODE = 'insufficient_privilege';
    END IF;
    IF NEW.adjuster_id IS NOT NULL AND (TG_OP = 'INSERT' OR NEW.adjuster_id IS DISTINCT FROM OLD.adjuster_id)
       AND NOT EXISTS (SELECT 1 FROM nw_orgbox o WHERE o.id = NEW.adjuster_id
                                                   AND o.network_id IN (NEW.network_id, NEW.origin_network_id)) THEN
        RAISE EXCEPTION 'Entity % does not belong to the networks of this car', NEW.adjuster_id
            USING ERRCODE = 'insufficient_privilege';
    END IF;
    RETURN NEW;
END
$$;
CREATE TRIGGER nw_assignment_references BEFORE INSERT OR UPDATE OF pool_id, filing_id, adjuster_id
    ON nw_assignment FOR EACH ROW EXECUTE FUNCTION assignment_references_check();

CREATE FUNCTION orgbox_vendor_check() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = mossbridge, oracle, public, pg_catalog, pg_temp AS $$
BEGIN
    IF current_network_id() IS NOT NULL AND NEW.vendor_id IS NOT NULL
       AND (TG_OP = 'INSERT' OR NEW.vendor_id IS DISTINCT FROM OLD.vendor_id)
       AND NOT EXISTS (SELECT 1 FROM nw_vendor v WHERE v.id = NEW.vendor_id AND v.network_id = NEW.network_id) THEN
        RAISE EXCEPTION 'Vendor % does not belong to the network of this entity', NEW.vendor_id
            USING ERRCODE = 'insufficient_privilege';
    END IF;
    RETURN NEW;
END
$$;
CREATE TRIGGER nw_orgbox_vendor BEFORE INSERT OR UPDATE OF vendor_id ON nw_orgbox
    FOR EACH ROW EXECUTE FUNCTION orgbox_vendor_check();
