-- The claims site account of each network: the site's address and the account the import
-- signs in with. The password has to be sent to the site as it is, so it cannot be hashed;
-- only the network's own sessions can read their row, and none can change it (the installer
-- or an administrator of the database sets it).
SET ROLE mossbridge_owner;
SET search_path = mossbridge, oracle, public, pg_catalog;

CREATE TABLE nw_claims_site (
    network_id        bigint PRIMARY KEY REFERENCES nw_network(id) ON DELETE CASCADE,
    base_url          text NOT NULL CHECK (base_url ~* '^https?://[^/?#]+/?$'),
    organization_code text NOT NULL,
    account_name      text NOT NULL,
    account_password  text NOT NULL
);

GRANT SELECT ON nw_claims_site TO mossbridge_network;
ALTER TABLE nw_claims_site ENABLE ROW LEVEL SECURITY;
CREATE POLICY nw_claims_site_net ON nw_claims_site FOR SELECT
    USING (network_id = (SELECT current_network_id()));
