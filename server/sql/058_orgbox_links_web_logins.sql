-- Orgbox links without self-links, duplicates or loops; web logins whose passwords are
-- kept only as salted bcrypt hashes that no network session can read; login names unique
-- per network; a login no entity uses any more disappears with the last entity.
SET ROLE mossbridge_owner;
SET search_path = mossbridge, oracle, public, pg_catalog;

-- --- Orgboxes ----------------------------------------------------------------------------

-- The orgbox editor stores a new entity when it opens, before the user has chosen its type
-- (the client refuses OK without one).
ALTER TABLE nw_orgbox ALTER COLUMN type DROP NOT NULL;

-- --- Links between orgboxes ------------------------------------------------------------

DELETE FROM nw_orgbox_relationship WHERE parent_orgbox_id = child_orgbox_id;
ALTER TABLE nw_orgbox_relationship
    ADD CONSTRAINT nw_orgbox_relationship_not_self CHECK (parent_orgbox_id <> child_orgbox_id);

-- A link child -> parent ("the child reports to the parent") is refused when the parent
-- already reports to the child, directly or through other entities: the organisation must
-- stay a hierarchy. Runs with the owner's rights so that the whole chain is followed.
CREATE FUNCTION orgbox_relationship_check() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = mossbridge, oracle, public, pg_catalog, pg_temp AS $$
DECLARE
    v_parent text;
    v_child  text;
BEGIN
    SELECT name INTO v_parent FROM nw_orgbox WHERE id = NEW.parent_orgbox_id;
    SELECT name INTO v_child FROM nw_orgbox WHERE id = NEW.child_orgbox_id;
    IF NEW.parent_orgbox_id = NEW.child_orgbox_id THEN
        RAISE EXCEPTION 'An entity can not report to itself' USING ERRCODE = 'check_violation';
    END IF;
    -- Two links inserted at the same time could close a loop that neither sees alone.
    PERFORM pg_advisory_xact_lock(hashtext('mossbridge.nw_orgbox_relationship'));
    IF TG_OP = 'UPDATE' AND NEW.parent_orgbox_id = OLD.parent_orgbox_id
       AND NEW.child_orgbox_id = OLD.child_orgbox_id THEN
        RETURN NEW;
    END IF;
    IF EXISTS (SELECT 1 FROM nw_orgbox_relationship r
                WHERE r.parent_orgbox_id = NEW.parent_orgbox_id
                  AND r.child_orgbox_id = NEW.child_orgbox_id) THEN
        RAISE EXCEPTION '"%" already reports to "%"', v_child, v_parent USING ERRCODE = 'unique_violation';
    END IF;
    IF EXISTS (WITH RECURSIVE up(id) AS (
                   SELECT NEW.parent_orgbox_id
                   UNION
                   SELECT r.parent_orgbox_id FROM nw_orgbox_relationship r JOIN up ON r.child_orgbox_id = up.id
                    WHERE TG_OP = 'INSERT' OR r.parent_orgbox_id <> OLD.parent_orgbox_id
                       OR r.child_orgbox_id <> OLD.child_orgbox_id)
               SELECT 1 FROM up WHERE up.id = NEW.child_orgbox_id) THEN
        RAISE EXCEPTION '"%" can not report to "%", which already reports to it', v_child, v_parent
            USING ERRCODE = 'check_violation';
    END IF;
    RETURN NEW;
END
$$;
CREATE TRIGGER nw_orgbox_relationship_check BEFORE INSERT OR UPDATE ON nw_orgbox_relationship
    FOR EACH ROW EXECUTE FUNCTION orgbox_relationship_check();

-- --- Web logins ------------------------------------------------------------------------

-- The hashes live apart from nw_login_info, with no rights for the network sessions, so
-- that "select li.*" and every other statement a client sends can never read them.
CREATE TABLE nw_login_credentials (
    login_info_id bigint PRIMARY KEY REFERENCES nw_login_info(id) ON DELETE CASCADE,
    password_hash text NOT NULL,
    changed       timestamptz NOT NULL DEFAULT now()
);
REVOKE ALL ON nw_login_credentials FROM PUBLIC;

INSERT INTO nw_login_credentials (login_info_id, password_hash)
SELECT id, hash_password(password) FROM nw_login_info WHERE coalesce(password, '') <> '';
ALTER TABLE nw_login_info DROP COLUMN password;

CREATE UNIQUE INDEX nw_login_info_name ON nw_login_info (network_id, upper(login_name));

-- Stores the hash of a web login's password; the login must be the session's network's.
CREATE FUNCTION set_web_login_password(p_login_id bigint, p_password text) RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = mossbridge, oracle, public, pg_catalog, pg_temp AS $$
BEGIN
    IF coalesce(p_password, '') = '' THEN
        RAISE EXCEPTION 'Username and password can not be blank' USING ERRCODE = 'check_violation';
    END IF;
    IF NOT EXISTS (SELECT 1 FROM nw_login_info l
                    WHERE l.id = p_login_id AND l.network_id = current_network_id()) THEN
        RAISE EXCEPTION 'Web login % not found', p_login_id USING ERRCODE = 'no_data_found';
    END IF;
    INSERT INTO nw_login_credentials (login_info_id, password_hash)
    VALUES (p_login_id, hash_password(p_password))
    ON CONFLICT (login_info_id) DO UPDATE SET password_hash = EXCLUDED.password_hash, changed = now();
END
$$;

-- A new web login for an entity that has none: the login row, its password hash and the
-- entity's link to it in one transaction. Returns the login's id.
CREATE FUNCTION nw_create_web_login(p_orgbox_id bigint, p_login_name text, p_password text) RETURNS bigint
LANGUAGE plpgsql VOLATILE SET search_path = mossbridge, oracle, public, pg_catalog, pg_temp AS $$
DECLARE
    v_login bigint;
    v_id    bigint;
BEGIN
    IF coalesce(trim(p_login_name), '') = '' OR coalesce(p_password, '') = '' THEN
        RAISE EXCEPTION 'Username and password can not be blank' USING ERRCODE = 'check_violation';
    END IF;
    SELECT o.login_info_id INTO v_login FROM nw_orgbox o
     WHERE o.id = p_orgbox_id AND o.network_id = current_network_id() FOR UPDATE;
    IF NOT FOUND THEN
        RAISE EXCEPTION 'Entity % not found', p_orgbox_id USING ERRCODE = 'no_data_found';
    END IF;
    IF v_login IS NOT NULL THEN
        RAISE EXCEPTION 'This entity has a web login already' USING ERRCODE = 'unique_violation';
    END IF;
    BEGIN
        INSERT INTO nw_login_info (login_name) VALUES (p_login_name) RETURNING id INTO v_id;
    EXCEPTION WHEN unique_violation THEN
        RAISE EXCEPTION 'The login name "%" is already in use', p_login_name USING ERRCODE = 'unique_violation';
    END;
    PERFORM set_web_login_password(v_id, p_password);
    UPDATE nw_orgbox SET login_info_id = v_id WHERE id = p_orgbox_id;
    RETURN v_id;
END
$$;

-- Renames a web login and, when a password is given, replaces its hash.
CREATE FUNCTION nw_update_web_login(p_login_id bigint, p_login_name text, p_password text) RETURNS void
LANGUAGE plpgsql VOLATILE SET search_path = mossbridge, oracle, public, pg_catalog, pg_temp AS $$
BEGIN
    IF coalesce(trim(p_login_name), '') = '' THEN
        RAISE EXCEPTION 'Username and password can not be blank' USING ERRCODE = 'check_violation';
    END IF;
    BEGIN
        UPDATE nw_login_info SET login_name = p_login_name WHERE id = p_login_id;
    EXCEPTION WHEN unique_violation THEN
        RAISE EXCEPTION 'The login name "%" is already in use', p_login_name USING ERRCODE = 'unique_violation';
    END;
    IF NOT FOUND THEN
        RAISE EXCEPTION 'Web login % not found', p_login_id USING ERRCODE = 'no_data_found';
    END IF;
    IF coalesce(p_password, '') <> '' THEN
        PERFORM set_web_login_password(p_login_id, p_password);
    END IF;
END
$$;

GRANT EXECUTE ON FUNCTION set_web_login_password(bigint, text), nw_create_web_login(bigint, text, text),
    nw_update_web_login(bigint, text, text)
    TO mossbridge_network;

-- An entity names only a web login of its own network.
CREATE FUNCTION orgbox_login_check() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = mossbridge, oracle, public, pg_catalog, pg_temp AS $$
BEGIN
    IF current_network_id() IS NOT NULL AND NEW.login_info_id IS NOT NULL
       AND (TG_OP = 'INSERT' OR NEW.login_info_id IS DISTINCT FROM OLD.login_info_id)
       AND NOT EXISTS (SELECT 1 FROM nw_login_info l
                        WHERE l.id = NEW.login_info_id AND l.network_id = NEW.network_id) THEN
        RAISE EXCEPTION 'Web login % does not belong to the network of this entity', NEW.login_info_id
            USING ERRCODE = 'insufficient_privilege';
    END IF;
    RETURN NEW;
END
$$;
CREATE TRIGGER nw_orgbox_login BEFORE INSERT OR UPDATE OF login_info_id ON nw_orgbox
    FOR EACH ROW EXECUTE FUNCTION orgbox_login_check();

-- When the last entity of a web login goes (deleted, or merged into another), so does the
-- login: nothing could reach it any more.
CREATE FUNCTION orgbox_login_cleanup() RETURNS trigger
LANGUAGE plpgsql SET search_path = mossbridge, oracle, public, pg_catalog, pg_temp AS $$
BEGIN
    DELETE FROM nw_login_info l
     WHERE l.id = OLD.login_info_id
       AND NOT EXISTS (SELECT 1 FROM nw_orgbox o WHERE o.login_info_id = l.id);
    RETURN NULL;
END
$$;
CREATE TRIGGER nw_orgbox_login_cleanup AFTER DELETE ON nw_orgbox
    FOR EACH ROW WHEN (OLD.login_info_id IS NOT NULL) EXECUTE FUNCTION orgbox_login_cleanup();
