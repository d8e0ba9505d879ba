-- Columns and defaults as the client's own statements use them.
SET ROLE mossbridge_owner;
SET search_path = mossbridge, oracle, public, pg_catalog;

-- The distance dialog lists cities as CITY_NAME; appserver's ZIP decode reads CITY.
ALTER TABLE locate ADD COLUMN city_name varchar(40) GENERATED ALWAYS AS (city) STORED;
CREATE INDEX locate_state_city ON locate (state, city_name);

-- The web logins of orgboxes: LOGIN_NAME and PASSWORD as the orgbox editor edits them.
-- The password is the one the client types into the claims site, so it is kept as given.
ALTER TABLE nw_login_info RENAME COLUMN username TO login_name;

-- Rows the client inserts without naming their network belong to the session's network.
ALTER TABLE nw_login_info ALTER COLUMN network_id SET DEFAULT current_network_id();
ALTER TABLE nw_orgbox ALTER COLUMN network_id SET DEFAULT current_network_id();
ALTER TABLE nw_vendor ALTER COLUMN network_id SET DEFAULT current_network_id();
ALTER TABLE nw_pool ALTER COLUMN network_id SET DEFAULT current_network_id();

-- A new vendor without a code gets one from its id (the vendor editor reads it back).
CREATE FUNCTION nw_vendor_code() RETURNS trigger
LANGUAGE plpgsql SET search_path = mossbridge, pg_catalog AS $$
BEGIN
    IF NEW.code IS NULL OR NEW.code = '' THEN
        NEW.code := 'V' || NEW.id;
    END IF;
    RETURN NEW;
END
$$;
CREATE TRIGGER nw_vendor_code BEFORE INSERT ON nw_vendor FOR EACH ROW EXECUTE FUNCTION nw_vendor_code();

-- Oracle's NVL of two texts of different kinds (a varchar column and a text expression
-- such as substr(...)); orafce's NVL needs both of one type.
CREATE FUNCTION nvl(text, text) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT coalesce($1, $2) $$;
GRANT EXECUTE ON FUNCTION nvl(text, text) TO mossbridge_network;
