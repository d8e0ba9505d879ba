-- Row writes (apply) that carry an id are written once, however often the client sends
-- them: a client whose connection broke after the commit but before the answer sends the
-- same write again from its next session. The id is claimed in the write's own
-- transaction, so it commits (or rolls back) with the row; a repeated id is answered with
-- the answer kept here instead of a second row.
SET ROLE mossbridge_owner;
SET search_path = mossbridge, oracle, public, pg_catalog;

CREATE TABLE app_apply_log (
    network_id   bigint NOT NULL DEFAULT current_network_id(),
    apply_id     text NOT NULL CHECK (length(apply_id) BETWEEN 1 AND 64),
    request_hash bytea NOT NULL,
    answer       bytea,
    created      timestamp NOT NULL DEFAULT localtimestamp,
    PRIMARY KEY (network_id, apply_id)
);
CREATE INDEX app_apply_log_age ON app_apply_log (network_id, created);

GRANT SELECT, INSERT, UPDATE, DELETE ON app_apply_log TO mossbridge_network;
ALTER TABLE app_apply_log ENABLE ROW LEVEL SECURITY;
CREATE POLICY app_apply_log_net ON app_apply_log
    USING (network_id = (SELECT current_network_id()))
    WITH CHECK (network_id = (SELECT current_network_id()));
