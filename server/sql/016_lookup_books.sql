-- The networks' address and buyer books, and the state, county and partner-user lookups.
SET ROLE mossbridge_owner;
SET search_path = mossbridge, oracle, public, pg_catalog;

-- Both books draw their ids from the address book's sequence.
CREATE TABLE nw_address_book (
    id                bigint PRIMARY KEY DEFAULT nextval('seq_pl_addressbook'),
    network_id        bigint NOT NULL DEFAULT current_network_id() REFERENCES nw_network(id),
    business_location integer DEFAULT 1,
    contact           varchar(40),
    name              varchar(40),
    address           varchar(40),
    city              varchar(40),
    state             varchar(4),
    zip               varchar(20),
    county            varchar(30),
    phone_business    varchar(26),
    phone_home        varchar(26),
    fax               varchar(26),
    directions        varchar(512),
    xstreets          varchar(150),
    phone_search      varchar(26)
);
CREATE INDEX nw_address_book_network ON nw_address_book (network_id);

CREATE TABLE nw_buyers (
    id             bigint PRIMARY KEY DEFAULT nextval('seq_pl_addressbook'),
    network_id     bigint NOT NULL DEFAULT current_network_id() REFERENCES nw_network(id),
    name           varchar(40),
    address        varchar(40),
    city           varchar(40),
    state          varchar(4),
    zip            varchar(20),
    phone_business varchar(26)
);
CREATE INDEX nw_buyers_network ON nw_buyers (network_id);

DO $$
DECLARE
    t text;
BEGIN
    FOREACH t IN ARRAY ARRAY['nw_address_book', 'nw_buyers'] LOOP
        EXECUTE format('ALTER TABLE %I ENABLE ROW LEVEL SECURITY', t);
        EXECUTE format('CREATE POLICY %I ON %I USING (network_id = (SELECT current_network_id())) '
                       'WITH CHECK (network_id = (SELECT current_network_id()))', t || '_net', t);
        EXECUTE format('GRANT SELECT, INSERT, UPDATE, DELETE ON %I TO mossbridge_network', t);
    END LOOP;
END
$$;

CREATE TABLE state (
    abbreviation varchar(2) PRIMARY KEY,
    state        varchar(40) NOT NULL
);

CREATE TABLE pl_state_county (
    statecode   varchar(2) NOT NULL,
    county_code varchar(10) NOT NULL,
    county_name varchar(40) NOT NULL,
    PRIMARY KEY (statecode, county_code)
);
CREATE VIEW v_pl_state_county WITH (security_invoker = true) AS
SELECT statecode, county_code, county_name FROM pl_state_county;

-- The partner product's users (the network settings offer them as the network's user there).
CREATE TABLE users (
    userid       bigint PRIMARY KEY,
    username     varchar(32) NOT NULL,
    firstname    varchar(40),
    lastname     varchar(40),
    organization varchar(60),
    domainid     bigint
);

GRANT SELECT ON state, pl_state_county, v_pl_state_county, users TO mossbridge_network;

INSERT INTO state (abbreviation, state) VALUES
    ('AZ', 'Arizona'), ('CA', 'California'), ('GA', 'Georgia'), ('IL', 'Illinois'), ('NY', 'New York'),
    ('TX', 'Texas'), ('WA', 'Washington');
INSERT INTO pl_state_county (statecode, county_code, county_name)
SELECT DISTINCT l.state, upper(left(regexp_replace(l.county, '[^A-Za-z]', '', 'g'), 6)), l.county
  FROM locate l WHERE l.county IS NOT NULL;
