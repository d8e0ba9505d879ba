-- Rows of the partner products kept in the same database: the tracking program's cars
-- (linked to our cars through CARS.NW_ASSIGNMENT_ID and NW_ASSIGNMENT.QV_CARID) and the
-- pools' picture inventory.
SET ROLE mossbridge_owner;
SET search_path = mossbridge, oracle, public, pg_catalog;

CREATE SEQUENCE seq_cars;
CREATE SEQUENCE seq_pl_inventory;

CREATE TABLE cars (
    carid                 bigint PRIMARY KEY DEFAULT nextval('seq_cars'),
    -- The network the partner car was entered for; NULL for cars not yet given to one.
    network_id            bigint REFERENCES nw_network(id),
    nw_assignment_id      bigint,
    vin                   varchar(34),
    year                  integer,
    make                  varchar(25),
    model                 varchar(50),
    qa_status             integer DEFAULT 0,
    sale_date             oracle.date,
    vehiclerelease_date   oracle.date,
    date_invoice_received oracle.date
);
CREATE INDEX cars_assignment ON cars (nw_assignment_id);

CREATE TABLE pl_inventory (
    id        bigint PRIMARY KEY DEFAULT nextval('seq_pl_inventory'),
    pool_id   bigint,
    picture1  varchar(50), picture2  varchar(50), picture3  varchar(50), picture4  varchar(50),
    picture5  varchar(50), picture6  varchar(50), picture7  varchar(50), picture8  varchar(50),
    picture9  varchar(50), picture10 varchar(50), picture11 varchar(50), picture12 varchar(50)
);

GRANT SELECT ON cars, pl_inventory TO mossbridge_network;
GRANT UPDATE (nw_assignment_id, date_invoice_received) ON cars TO mossbridge_network;

-- A session sees the partner cars of its network, those not given to any network, and
-- those linked to a car it sees; it links or marks only those.
ALTER TABLE cars ENABLE ROW LEVEL SECURITY;
CREATE POLICY cars_net ON cars
    USING (network_id IS NULL OR network_id = (SELECT current_network_id())
           OR EXISTS (SELECT 1 FROM nw_assignment a WHERE a.id = cars.nw_assignment_id))
    WITH CHECK (nw_assignment_id IS NULL OR EXISTS (SELECT 1 FROM nw_assignment a WHERE a.id = cars.nw_assignment_id));
