-- Table rights of the network sessions and row-level security: a session sees and
-- changes only its own network's rows, whatever SQL it sends.
SET ROLE mossbridge_owner;
SET search_path = mossbridge, oracle, public, pg_catalog;

ALTER TABLE nw_translog ADD COLUMN assignment_id bigint;
CREATE INDEX nw_translog_car ON nw_translog (assignment_id);

ALTER TABLE app_scanned_images ALTER COLUMN network_id SET DEFAULT current_network_id();
ALTER TABLE app_documents ALTER COLUMN network_id SET DEFAULT current_network_id();
ALTER TABLE app_error_report ALTER COLUMN network_id SET DEFAULT current_network_id();

-- Shared reference data: read by every network.
GRANT SELECT ON apps, app_users, app_roles, app_subroles, app_access, app_security,
    nw_network, nw_network_relationship, nw_orgbox_type, qv_string_type, qv_string, cardamage,
    locate, nw_disposition, app_printers, app_domain_printers
    TO mossbridge_network;
-- The security editors rewrite the rule table and the roles' tab lists.
GRANT INSERT, UPDATE, DELETE ON app_security TO mossbridge_network;
GRANT UPDATE (tabs) ON app_roles TO mossbridge_network;
GRANT INSERT, UPDATE, DELETE ON qv_string TO mossbridge_network;
-- The network settings dialog edits its own row, never its code, role or counters.
GRANT UPDATE (name, address, city, state, zip, phone, fax, base_url, tax_id, label_printer,
              fax_suffix, file_begin_label, file_close_label, stale_new_assignment,
              stale_needs_pickup, stale_awaiting_orig_title, stale_awaiting_final_title,
              stale_active, qv_user_id, qv_pool_id)
    ON nw_network TO mossbridge_network;

-- Network-owned tables.
GRANT SELECT, INSERT, UPDATE, DELETE ON nw_assignment, nw_assignment_comment,
    nw_assignment_charge, nw_check, nw_invoice, nw_pool, nw_vendor, nw_orgbox,
    nw_orgbox_relationship, nw_login_info, app_scanned_images, app_documents
    TO mossbridge_network;
GRANT SELECT, INSERT ON app_error_report TO mossbridge_network;
GRANT SELECT ON nw_translog TO mossbridge_network;
GRANT USAGE, SELECT ON ALL SEQUENCES IN SCHEMA mossbridge TO mossbridge_network;

-- Policies compare with (SELECT current_network_id()), evaluated once per statement.
ALTER TABLE nw_network ENABLE ROW LEVEL SECURITY;
CREATE POLICY nw_network_read ON nw_network FOR SELECT USING (true);
CREATE POLICY nw_network_own ON nw_network FOR UPDATE
    USING (id = (SELECT current_network_id())) WITH CHECK (id = (SELECT current_network_id()));

ALTER TABLE nw_assignment ENABLE ROW LEVEL SECURITY;
CREATE POLICY nw_assignment_net ON nw_assignment
    USING (network_id = (SELECT current_network_id()) OR origin_network_id = (SELECT current_network_id()))
    WITH CHECK (network_id = (SELECT current_network_id()) OR origin_network_id = (SELECT current_network_id()));

-- Companion rows follow their car: the subquery itself runs under nw_assignment's policy.
DO $$
DECLARE
    t text;
BEGIN
    FOREACH t IN ARRAY ARRAY['nw_assignment_comment', 'nw_assignment_charge', 'nw_check', 'nw_invoice'] LOOP
        EXECUTE format('ALTER TABLE %I ENABLE ROW LEVEL SECURITY', t);
        EXECUTE format('CREATE POLICY %I ON %I USING (EXISTS (SELECT 1 FROM nw_assignment a WHERE a.id = %I.assignment_id)) '
                       'WITH CHECK (EXISTS (SELECT 1 FROM nw_assignment a WHERE a.id = %I.assignment_id))',
                       t || '_car', t, t, t);
    END LOOP;
END
$$;

-- Pools, vendors and orgboxes belong to a network. Another network may read those that
-- its own cars refer to (the handler network's pool of a car it originated), never change them.
ALTER TABLE nw_pool ENABLE ROW LEVEL SECURITY;
CREATE POLICY nw_pool_own ON nw_pool
    USING (network_id = (SELECT current_network_id()))
    WITH CHECK (network_id = (SELECT current_network_id()));
CREATE POLICY nw_pool_car ON nw_pool FOR SELECT
    USING (EXISTS (SELECT 1 FROM nw_assignment a WHERE a.pool_id = nw_pool.id));

ALTER TABLE nw_orgbox ENABLE ROW LEVEL SECURITY;
CREATE POLICY nw_orgbox_own ON nw_orgbox
    USING (network_id = (SELECT current_network_id()))
    WITH CHECK (network_id = (SELECT current_network_id()));
CREATE POLICY nw_orgbox_car ON nw_orgbox FOR SELECT
    USING (EXISTS (SELECT 1 FROM nw_assignment a WHERE a.filing_id = nw_orgbox.id)
           OR EXISTS (SELECT 1 FROM nw_assignment a WHERE a.adjuster_id = nw_orgbox.id));

ALTER TABLE nw_vendor ENABLE ROW LEVEL SECURITY;
CREATE POLICY nw_vendor_own ON nw_vendor
    USING (network_id = (SELECT current_network_id()))
    WITH CHECK (network_id = (SELECT current_network_id()));
CREATE POLICY nw_vendor_car ON nw_vendor FOR SELECT
    USING (EXISTS (SELECT 1 FROM nw_orgbox o WHERE o.vendor_id = nw_vendor.id));

ALTER TABLE nw_orgbox_relationship ENABLE ROW LEVEL SECURITY;
CREATE POLICY nw_orgbox_relationship_net ON nw_orgbox_relationship
    USING (EXISTS (SELECT 1 FROM nw_orgbox o WHERE o.id = parent_orgbox_id))
    WITH CHECK (EXISTS (SELECT 1 FROM nw_orgbox o
                         WHERE o.id = parent_orgbox_id AND o.network_id = (SELECT current_network_id()))
                AND EXISTS (SELECT 1 FROM nw_orgbox o
                             WHERE o.id = child_orgbox_id AND o.network_id = (SELECT current_network_id())));

DO $$
DECLARE
    t text;
BEGIN
    FOREACH t IN ARRAY ARRAY['nw_login_info', 'app_scanned_images', 'app_documents', 'app_error_report'] LOOP
        EXECUTE format('ALTER TABLE %I ENABLE ROW LEVEL SECURITY', t);
        EXECUTE format('CREATE POLICY %I ON %I USING (network_id = (SELECT current_network_id())) '
                       'WITH CHECK (network_id = (SELECT current_network_id()))', t || '_net', t);
    END LOOP;
END
$$;

-- The change log: rows of the network's own changes and of every car it can see.
ALTER TABLE nw_translog ENABLE ROW LEVEL SECURITY;
CREATE POLICY nw_translog_net ON nw_translog FOR SELECT
    USING (network_id = (SELECT current_network_id())
           OR EXISTS (SELECT 1 FROM nw_assignment a WHERE a.id = nw_translog.assignment_id));

-- Creates a network with its login role. Needs a role with CREATEROLE (the installer).
CREATE FUNCTION add_network(p_code text, p_name text, p_db_role text DEFAULT NULL) RETURNS bigint
LANGUAGE plpgsql VOLATILE SET search_path = mossbridge, oracle, public, pg_catalog AS $$
DECLARE
    v_role name := coalesce(p_db_role, 'mossbridge_net_' || lower(p_code));
    v_id   bigint;
BEGIN
    IF v_role !~ '^mossbridge_net_[a-z0-9_]+$' THEN
        RAISE EXCEPTION 'Invalid network role name %', v_role;
    END IF;
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = v_role) THEN
        EXECUTE format('CREATE ROLE %I LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE NOREPLICATION '
                       'NOBYPASSRLS IN ROLE mossbridge_network', v_role);
    END IF;
    EXECUTE format('ALTER ROLE %I SET search_path = mossbridge, oracle, public, pg_catalog', v_role);
    SELECT id INTO v_id FROM nw_network WHERE code = upper(p_code);
    IF v_id IS NULL THEN
        INSERT INTO nw_network (code, name, db_role) VALUES (upper(p_code), p_name, v_role)
        RETURNING id INTO v_id;
    ELSE
        UPDATE nw_network SET db_role = v_role WHERE id = v_id;
    END IF;
    RETURN v_id;
END
$$;
