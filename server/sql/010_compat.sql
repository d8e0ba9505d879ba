-- Oracle compares a number with a text by reading the text as a number; the client relies
-- on it (e.g. "B.num = to_char(123)" against a numeric column, "num = 5" against a text
-- column). These operators, found through the sessions' search path, do the same; a text
-- that is no number fails as it does in Oracle.
SET ROLE mossbridge_owner;
SET search_path = mossbridge, oracle, public, pg_catalog;

ALTER TABLE nw_invoice ADD COLUMN reference varchar(30);

CREATE FUNCTION numeric_eq_text(numeric, text) RETURNS boolean
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$ SELECT $1 = $2::numeric $$;
CREATE FUNCTION text_eq_numeric(text, numeric) RETURNS boolean
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$ SELECT $1::numeric = $2 $$;

CREATE OPERATOR = (LEFTARG = numeric, RIGHTARG = text, FUNCTION = numeric_eq_text, COMMUTATOR = =);
CREATE OPERATOR = (LEFTARG = text, RIGHTARG = numeric, FUNCTION = text_eq_numeric, COMMUTATOR = =);

GRANT EXECUTE ON FUNCTION numeric_eq_text(numeric, text), text_eq_numeric(text, numeric) TO mossbridge_network;
