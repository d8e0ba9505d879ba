-- Label types and labels.
--
-- A label type's query text runs as SQL in the session of every user who prints a label of
-- that type. The types are shared by all networks, so only an administrator (a user with a
-- role named Admin) may change them, and the query text is accepted only as one SELECT
-- statement: no second statement, no data-modifying statement, nothing that could act with
-- the rights of the users who print.
--
-- Label maps grow with their elements (about 200 characters each); MACRO holds 8000.
SET ROLE mossbridge_owner;
SET search_path = mossbridge, oracle, public, pg_catalog;

-- True when q is one SELECT statement: after string literals, quoted names and comments are
-- set aside, it begins with the word SELECT and holds no ";" and no "$" (dollar quoting or
-- positional parameters, which could hide the end of a statement from this scan).
-- Escape strings (E'...') take backslash escapes; other literals double their quotes.
CREATE FUNCTION label_query_is_one_select(q text) RETURNS boolean
LANGUAGE plpgsql IMMUTABLE SET search_path = pg_catalog, pg_temp AS $$
DECLARE
    n       integer := length(q);
    i       integer := 1;
    c       text;
    prev    text;
    escaped boolean;
    depth   integer;
    outside text := '';
BEGIN
    IF q IS NULL THEN
        RETURN true;
    END IF;
    WHILE i <= n LOOP
        c := substr(q, i, 1);
        IF c = '''' THEN
            prev := CASE WHEN i > 1 THEN substr(q, i - 1, 1) ELSE '' END;
            escaped := lower(prev) = 'e'
                       AND (i = 2 OR substr(q, i - 2, 1) !~ '[A-Za-z0-9_$]');
            i := i + 1;
            LOOP
                IF i > n THEN
                    RETURN false;
                END IF;
                c := substr(q, i, 1);
                IF escaped AND c = '\' THEN
                    i := i + 2;
                ELSIF c = '''' THEN
                    IF substr(q, i + 1, 1) = '''' THEN
                        i := i + 2;
                    ELSE
                        EXIT;
                    END IF;
                ELSE
                    i := i + 1;
                END IF;
            END LOOP;
            i := i + 1;
            outside := outside || ' '' ';
        ELSIF c = '"' THEN
            i := i + 1;
            LOOP
                IF i > n THEN
                    RETURN false;
                END IF;
                IF substr(q, i, 1) = '"' THEN
                    IF substr(q, i + 1, 1) = '"' THEN
                        i := i + 2;
                    ELSE
                        EXIT;
                    END IF;
                ELSE
                    i := i + 1;
                END IF;
            END LOOP;
            i := i + 1;
            outside := outside || ' x ';
        ELSIF c = '-' AND substr(q, i + 1, 1) = '-' THEN
            WHILE i <= n AND substr(q, i, 1) NOT IN (chr(10), chr(13)) LOOP
                i := i + 1;
            END LOOP;
            outside := outside || ' ';
        ELSIF c = '/' AND substr(q, i + 1, 1) = '*' THEN
            -- Block comments nest.
            depth := 1;
            i := i + 2;
            WHILE depth > 0 LOOP
                IF i > n THEN
                    RETURN false;
                END IF;
                IF substr(q, i, 2) = '/*' THEN
                    depth := depth + 1;
                    i := i + 2;
                ELSIF substr(q, i, 2) = '*/' THEN
                    depth := depth - 1;
                    i := i + 2;
                ELSE
                    i := i + 1;
                END IF;
            END LOOP;
            outside := outside || ' ';
        ELSE
            outside := outside || c;
            i := i + 1;
        END IF;
    END LOOP;
    IF btrim(outside, E' \t\r\n') = '' THEN
        RETURN true;
    END IF;
    RETURN position(';' IN outside) = 0
       AND position('$' IN outside) = 0
       AND outside ~* '^\s*select(\s|\(|$)';
END
$$;

CREATE FUNCTION label_type_check() RETURNS trigger
LANGUAGE plpgsql SET search_path = mossbridge, pg_catalog, pg_temp AS $$
BEGIN
    IF NOT label_query_is_one_select(NEW.query_text) THEN
        RAISE EXCEPTION 'The query of a label type must be one SELECT statement'
            USING ERRCODE = 'invalid_parameter_value';
    END IF;
    RETURN NEW;
END
$$;

CREATE TRIGGER nw_label_type_admin_only BEFORE INSERT OR UPDATE OR DELETE OR TRUNCATE ON nw_label_type
    FOR EACH STATEMENT EXECUTE FUNCTION admin_only();
CREATE TRIGGER nw_label_type_query_check BEFORE INSERT OR UPDATE ON nw_label_type
    FOR EACH ROW EXECUTE FUNCTION label_type_check();

GRANT INSERT, UPDATE, DELETE ON nw_label_type TO mossbridge_network;
GRANT EXECUTE ON FUNCTION label_query_is_one_select(text) TO mossbridge_network;

-- Label maps of more than a handful of elements.
DROP VIEW vw_nw_label;
ALTER TABLE nw_label ALTER COLUMN macro TYPE varchar(8000);
CREATE VIEW vw_nw_label WITH (security_invoker = true) AS
SELECT l.id, l.network_id, l.name, l.macro, l.skip_blank_lines, l.label_type_id,
       t.name AS label_type, t.query_text, t.field_list
  FROM nw_label l
  LEFT JOIN nw_label_type t ON t.id = l.label_type_id;
GRANT SELECT ON vw_nw_label TO mossbridge_network;

-- The car file label: its query takes the car condition the client pastes in for
-- "assignment" (" id = <car> ", or "1=1" for every car of the network), and its fields are
-- offered as the macros that labels place.
UPDATE nw_label_type
   SET query_text = 'select id, ctrl_num, claim_num, insured, year, make, model, vin, pool_name, '
                    || 'pool_stock_num, pool_zip, vendor_name, adjuster_name, network_code '
                    || 'from vw_nw_assignment_pool_vendor '
                    || 'where (network_id = :network_id or origin_network_id = :network_id) '
                    || 'and :assignment order by ctrl_num',
       field_list = '{CTRL_NUM},{CLAIM_NUM},{INSURED},{YEAR},{MAKE},{MODEL},{VIN},{POOL_NAME},'
                    || '{POOL_STOCK_NUM},{POOL_ZIP},{VENDOR_NAME},{ADJUSTER_NAME},{NETWORK_CODE}'
 WHERE id = 1;
