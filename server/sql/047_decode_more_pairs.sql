-- DECODE with four and five search/result pairs (with and without a default) for text:
-- orafce stops at three pairs, and the change history names five tables. As in Oracle, a
-- null expression matches a null search value, and no match without a default gives null.
SET ROLE mossbridge_owner;
SET search_path = mossbridge, oracle, public, pg_catalog;

CREATE FUNCTION decode(e text, s1 text, r1 text, s2 text, r2 text, s3 text, r3 text, s4 text, r4 text, d text) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT CASE WHEN e IS NOT DISTINCT FROM s1 THEN r1 WHEN e IS NOT DISTINCT FROM s2 THEN r2 WHEN e IS NOT DISTINCT FROM s3 THEN r3 WHEN e IS NOT DISTINCT FROM s4 THEN r4 ELSE d END
$$;
CREATE FUNCTION decode(e text, s1 text, r1 text, s2 text, r2 text, s3 text, r3 text, s4 text, r4 text) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT CASE WHEN e IS NOT DISTINCT FROM s1 THEN r1 WHEN e IS NOT DISTINCT FROM s2 THEN r2 WHEN e IS NOT DISTINCT FROM s3 THEN r3 WHEN e IS NOT DISTINCT FROM s4 THEN r4 ELSE NULL END
$$;
CREATE FUNCTION decode(e text, s1 text, r1 text, s2 text, r2 text, s3 text, r3 text, s4 text, r4 text, s5 text, r5 text, d text) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT CASE WHEN e IS NOT DISTINCT FROM s1 THEN r1 WHEN e IS NOT DISTINCT FROM s2 THEN r2 WHEN e IS NOT DISTINCT FROM s3 THEN r3 WHEN e IS NOT DISTINCT FROM s4 THEN r4 WHEN e IS NOT DISTINCT FROM s5 THEN r5 ELSE d END
$$;
CREATE FUNCTION decode(e text, s1 text, r1 text, s2 text, r2 text, s3 text, r3 text, s4 text, r4 text, s5 text, r5 text) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT CASE WHEN e IS NOT DISTINCT FROM s1 THEN r1 WHEN e IS NOT DISTINCT FROM s2 THEN r2 WHEN e IS NOT DISTINCT FROM s3 THEN r3 WHEN e IS NOT DISTINCT FROM s4 THEN r4 WHEN e IS NOT DISTINCT FROM s5 THEN r5 ELSE NULL END
$$;

GRANT EXECUTE ON FUNCTION
    decode(text, text, text, text, text, text, text, text, text, text),
    decode(text, text, text, text, text, text, text, text, text),
    decode(text, text, text, text, text, text, text, text, text, text, text, text),
    decode(text, text, text, text, text, text, text, text, text, text, text)
    TO mossbridge_network;
