-- SIGN of a whole number is a whole number, as in Oracle: the client's summary counts
-- stale cars with Decode(Sign(Age-:limit),1,1,Null), and orafce's DECODE has no form for
-- the double precision that PostgreSQL's own sign gives. An exact match found first on the
-- search path, so the built-in keeps serving numeric and double precision.
SET ROLE mossbridge_owner;
SET search_path = mossbridge, oracle, public, pg_catalog;

CREATE FUNCTION sign(n integer) RETURNS integer
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$
    SELECT CASE WHEN n > 0 THEN 1 WHEN n < 0 THEN -1 ELSE 0 END
$$;
CREATE FUNCTION sign(n bigint) RETURNS bigint
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$
    SELECT CASE WHEN n > 0 THEN 1 WHEN n < 0 THEN -1 ELSE 0 END::bigint
$$;

GRANT EXECUTE ON FUNCTION sign(integer), sign(bigint) TO mossbridge_network;
