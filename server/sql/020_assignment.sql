-- The car record's remaining pieces: the partner system's tables the car links to, the
-- network rules of a car that row-level security alone cannot express, and the views of
-- the car list window (the New Assignments list and the detail row with pool, vendor and
-- adjuster).
SET ROLE mossbridge_owner;
SET search_path = mossbridge, oracle, public, pg_catalog;

-- The partner system's car. QV_CARID of a car names its CARID; NW_ASSIGNMENT_ID links back.
CREATE TABLE IF NOT EXISTS cars (
    carid               bigint PRIMARY KEY,
    nw_assignment_id    bigint,
    vin                 varchar(34),
    sale_date           oracle.date,
    qa_status           integer,
    vehiclerelease_date oracle.date
);
CREATE INDEX IF NOT EXISTS cars_assignment ON cars (nw_assignment_id);

-- The partner system's pool inventory: the pool's photos of a car (POOL_INVENTORY_ID).
CREATE TABLE IF NOT EXISTS pl_inventory (
    id        bigint PRIMARY KEY,
    picture1  varchar(50), picture2  varchar(50), picture3  varchar(50),
    picture4  varchar(50), picture5  varchar(50), picture6  varchar(50),
    picture7  varchar(50), picture8  varchar(50), picture9  varchar(50),
    picture10 varchar(50), picture11 varchar(50), picture12 varchar(50)
);

-- The partner tables are shared by every network: read them, and set only the link back.
GRANT SELECT ON cars, pl_inventory TO mossbridge_network;
GRANT UPDATE (nw_assignment_id) ON cars TO mossbridge_network;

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

-- New assignments: open cars not yet given to a pool, with the names the list shows.
-- AGE is the number of whole days since the insurer's call (or the car's creation).
CREATE VIEW vw_nw_new_assignment WITH (security_invoker = true) AS
SELECT a.*,
       o.code AS origin_network_code,
       n.code AS network_code,
       f.vendor_id,
       v.name AS vendor_name,
       f.name AS filing_name,
       adj.name AS adjuster_name,
       adj.email AS adjuster_email,
       adj.phone AS adjuster_phone,
       d.name AS disposition,
       floor(oracle.sysdate() - coalesce(a.call_date, a.date_created))::integer AS age
  FROM nw_assignment a
  JOIN nw_network n ON n.id = a.network_id
  JOIN nw_network o ON o.id = a.origin_network_id
  LEFT JOIN nw_orgbox f ON f.id = a.filing_id
  LEFT JOIN nw_vendor v ON v.id = f.vendor_id
  LEFT JOIN nw_orgbox adj ON adj.id = a.adjuster_id
  LEFT JOIN nw_disposition d ON d.id = a.disposition_id
 WHERE a.action_pending = 1
   AND a.pool_id IS NULL
   AND coalesce(a.isvalid, 1) = 1;

-- One car with its pool, filing entity, vendor and adjuster: the detail pages of the car
-- lists. A car without pool or filing entity keeps its row with those columns null.
CREATE VIEW vw_nw_assignment_pool_adjuster WITH (security_invoker = true) AS
SELECT a.*,
       p.code AS pool_code,
       p.pool_name,
       p.pool_address,
       p.pool_city,
       p.pool_state,
       p.pool_zip,
       p.pool_phone,
       p.pool_fax,
       p.company_name AS pool_company_name,
       p.pool_email,
       p.pool_email_dispatch,
       p.pool_email_title,
       p.pool_email_manager,
       p.pool_name || '  -  ' || p.pool_city || ',' || p.pool_state AS pool_full_name,
       f.vendor_id,
       v.name AS vendor_name,
       f.name AS filing_name,
       f.name_for_title AS orgbox_name_for_title,
       adj.name AS adjuster_name,
       adj.phone AS adjuster_phone,
       adj.fax AS adjuster_fax,
       adj.email AS adjuster_email,
       o.code AS origin_network_code,
       n.code AS network_code
  FROM nw_assignment a
  JOIN nw_network n ON n.id = a.network_id
  JOIN nw_network o ON o.id = a.origin_network_id
  LEFT JOIN nw_pool p ON p.id = a.pool_id
  LEFT JOIN nw_orgbox f ON f.id = a.filing_id
  LEFT JOIN nw_vendor v ON v.id = f.vendor_id
  LEFT JOIN nw_orgbox adj ON adj.id = a.adjuster_id;

GRANT SELECT ON vw_nw_new_assignment, vw_nw_assignment_pool_adjuster TO mossbridge_network;
