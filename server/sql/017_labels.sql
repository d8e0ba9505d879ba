-- Label types (the query behind a print run and the fields the designer offers) and the
-- networks' labels.
SET ROLE mossbridge_owner;
SET search_path = mossbridge, oracle, public, pg_catalog;

CREATE SEQUENCE seq_nw_label;

CREATE TABLE nw_label_type (
    id         integer PRIMARY KEY,
    name       varchar(50) NOT NULL,
    query_text varchar(1000),
    field_list varchar(1000)
);

CREATE TABLE nw_label (
    id               bigint PRIMARY KEY DEFAULT nextval('seq_nw_label'),
    network_id       bigint NOT NULL DEFAULT current_network_id() REFERENCES nw_network(id),
    name             varchar(50),
    macro            varchar(1000),
    label_type_id    integer REFERENCES nw_label_type(id),
    skip_blank_lines integer DEFAULT 0
);
CREATE INDEX nw_label_network ON nw_label (network_id);

ALTER TABLE nw_label ENABLE ROW LEVEL SECURITY;
CREATE POLICY nw_label_net ON nw_label
    USING (network_id = (SELECT current_network_id()))
    WITH CHECK (network_id = (SELECT current_network_id()));

CREATE VIEW vw_nw_label WITH (security_invoker = true) AS
SELECT l.id, l.network_id, l.name, l.macro, l.skip_blank_lines, l.label_type_id,
       t.name AS label_type, t.query_text, t.field_list
  FROM nw_label l
  LEFT JOIN nw_label_type t ON t.id = l.label_type_id;

GRANT SELECT ON nw_label_type, vw_nw_label TO mossbridge_network;
GRANT SELECT, INSERT, UPDATE, DELETE ON nw_label TO mossbridge_network;

-- The car file label: one label per chosen car of the network (the client fills the
-- "assignment" macro with the car ids).
INSERT INTO nw_label_type (id, name, query_text, field_list) VALUES
    (1, 'Car File',
     'select ctrl_num, claim_num, insured, year, make, model, vin, pool_name, pool_stock_num, vendor_name, '
     || 'adjuster_name, network_code from vw_nw_assignment_pool_vendor '
     || 'where (network_id = :network_id or origin_network_id = :network_id) and id in (:assignment) order by ctrl_num',
     'CTRL_NUM,CLAIM_NUM,INSURED,YEAR,MAKE,MODEL,VIN,POOL_NAME,POOL_STOCK_NUM,VENDOR_NAME,ADJUSTER_NAME,NETWORK_CODE');
