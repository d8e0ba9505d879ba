-- The car editor's duplicate-VIN question looks at the cars of every network, so its answer
-- tells a network something about the others: whether some car has that VIN. It answers
-- only what the editor needs and only for the editor's own purpose:
--
-- * 1 when another car (of any network) has the VIN, else 0 — never how many, never which;
-- * only for a car of the caller's network (the one being saved, which the editor inserts
--   when it opens) and only for a logged-in user's connection;
-- * at most 30 different VINs per user in 10 minutes (asking again for a VIN already
--   asked is free), so that a user cannot sweep through VINs.
-- A connection of no network (the installer's, a tool's) gets the count without limits.
SET ROLE mossbridge_owner;
SET search_path = mossbridge, oracle, public, pg_catalog;

CREATE TABLE app_vin_check (
    user_id bigint NOT NULL,
    vin     text NOT NULL,
    checked timestamptz NOT NULL DEFAULT now(),
    PRIMARY KEY (user_id, vin)
);
REVOKE ALL ON app_vin_check FROM PUBLIC;

CREATE OR REPLACE FUNCTION nw_vin_count(p_vin text, p_id bigint) RETURNS integer
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = mossbridge, pg_catalog, pg_temp AS $$
DECLARE
    v_net  bigint := current_network_id();
    v_user bigint;
BEGIN
    IF coalesce(btrim(p_vin), '') = '' THEN
        RETURN 0;
    END IF;
    IF v_net IS NULL THEN
        RETURN (SELECT count(*)::integer FROM nw_assignment WHERE vin = p_vin AND id IS DISTINCT FROM p_id);
    END IF;
    v_user := current_app_user_id();
    IF v_user IS NULL OR NOT EXISTS (SELECT 1 FROM nw_assignment a
                                      WHERE a.id = p_id AND (a.network_id = v_net OR a.origin_network_id = v_net)) THEN
        RAISE EXCEPTION 'The VIN can only be checked for a car of your network'
            USING ERRCODE = 'insufficient_privilege';
    END IF;
    DELETE FROM app_vin_check WHERE user_id = v_user AND checked < now() - interval '10 minutes';
    IF NOT EXISTS (SELECT 1 FROM app_vin_check WHERE user_id = v_user AND vin = p_vin) THEN
        IF (SELECT count(*) FROM app_vin_check WHERE user_id = v_user) >= 30 THEN
            RAISE EXCEPTION 'Too many different VINs were checked in the last minutes. Try again later.'
                USING ERRCODE = 'program_limit_exceeded';
        END IF;
        INSERT INTO app_vin_check (user_id, vin) VALUES (v_user, p_vin) ON CONFLICT DO NOTHING;
    END IF;
    RETURN (SELECT count(*)::integer FROM (SELECT 1 FROM nw_assignment WHERE vin = p_vin AND id <> p_id LIMIT 1) x);
END
$$;
REVOKE ALL ON FUNCTION nw_vin_count(text, bigint) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION nw_vin_count(text, bigint) TO mossbridge_network;

RESET ROLE;
