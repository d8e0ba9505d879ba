-- The car editor's duplicate-VIN check counts the cars of every network, while a network
-- session sees only the cars of its own network. The count comes from a function that runs
-- with the owner's rights and returns the number alone, never a row of another network.
SET ROLE mossbridge_owner;
SET search_path = mossbridge, oracle, public, pg_catalog;

CREATE FUNCTION nw_vin_count(p_vin text, p_id bigint) RETURNS integer
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = mossbridge, pg_catalog, pg_temp AS $$
    SELECT count(*)::integer FROM mossbridge.nw_assignment WHERE vin = p_vin AND id <> p_id
$$;

REVOKE ALL ON FUNCTION nw_vin_count(text, bigint) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION nw_vin_count(text, bigint) TO mossbridge_network;
