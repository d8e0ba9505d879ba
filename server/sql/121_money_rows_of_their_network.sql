-- Every money row of a car belongs to one network, before and after every change: a check
-- and a charge to the network that handled the car when it was written (it receives the
-- proceeds and the advance payments, pays the insurer and the pool, and records what the
-- car cost it), an invoice to the network that wrote it (049). Both networks of a car read
-- them all; only the owner writes them. The row says whose it is (network_id, given by the
-- server), so that handing the car to another network, or taking it back, hands over none
-- of them, and a statement of another network (an update, a CTE, ON CONFLICT, MERGE,
-- dynamic SQL) finds no row of another network to change or delete. A car that holds money
-- rows of another network is not deleted with them.
SET ROLE mossbridge_owner;
SET search_path = mossbridge, oracle, public, pg_catalog;

ALTER TABLE nw_check ADD COLUMN network_id bigint REFERENCES nw_network(id);
UPDATE nw_check k SET network_id = a.network_id FROM nw_assignment a WHERE a.id = k.assignment_id;
ALTER TABLE nw_check ALTER COLUMN network_id SET NOT NULL;
CREATE INDEX nw_check_network ON nw_check (network_id);

ALTER TABLE nw_assignment_charge ADD COLUMN network_id bigint REFERENCES nw_network(id);
UPDATE nw_assignment_charge c SET network_id = a.network_id FROM nw_assignment a WHERE a.id = c.assignment_id;
ALTER TABLE nw_assignment_charge ALTER COLUMN network_id SET NOT NULL;

-- A session's new row is its own network's; a row the installer loads is the handler's of
-- its car unless it names another. The network of a row never changes afterwards, and a
-- session moves its row only onto a car its network handles.
CREATE FUNCTION money_row_network() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = mossbridge, oracle, public, pg_catalog, pg_temp AS $$
DECLARE
    v_me bigint := current_network_id();
BEGIN
    IF TG_OP = 'INSERT' THEN
        IF v_me IS NOT NULL THEN
            NEW.network_id := v_me;
        ELSIF NEW.network_id IS NULL THEN
            SELECT a.network_id INTO NEW.network_id FROM nw_assignment a WHERE a.id = NEW.assignment_id;
        END IF;
        RETURN NEW;
    END IF;
    IF v_me IS NULL THEN
        RETURN NEW;
    END IF;
    NEW.network_id := OLD.network_id;
    IF NEW.assignment_id IS DISTINCT FROM OLD.assignment_id AND NOT EXISTS (
            SELECT 1 FROM nw_assignment a WHERE a.id = NEW.assignment_id AND a.network_id = v_me) THEN
        RAISE EXCEPTION 'Money rows move only onto cars the network handles'
            USING ERRCODE = 'insufficient_privilege';
    END IF;
    RETURN NEW;
END
$$;
CREATE TRIGGER nw_check_network BEFORE INSERT OR UPDATE ON nw_check
    FOR EACH ROW EXECUTE FUNCTION money_row_network();
CREATE TRIGGER nw_assignment_charge_network BEFORE INSERT OR UPDATE ON nw_assignment_charge
    FOR EACH ROW EXECUTE FUNCTION money_row_network();

-- Restrictive policies narrow the companion-row policy of 005 (rows of the cars the
-- session sees) for writes: a new check or charge only on a car the session's network
-- handles, a change or a delete only of the network's own rows. Another network's row is
-- not found by an update or a delete (it changes nothing), whatever the statement.
DROP POLICY nw_check_handler_insert ON nw_check;
DROP POLICY nw_check_handler_update ON nw_check;
DROP POLICY nw_check_handler_delete ON nw_check;
DO $$
DECLARE
    t text;
BEGIN
    FOREACH t IN ARRAY ARRAY['nw_check', 'nw_assignment_charge'] LOOP
        EXECUTE format('CREATE POLICY %I ON %I AS RESTRICTIVE FOR INSERT '
                       'WITH CHECK (network_id = (SELECT current_network_id()) AND EXISTS ('
                       'SELECT 1 FROM nw_assignment a WHERE a.id = %I.assignment_id '
                       'AND a.network_id = (SELECT current_network_id())))', t || '_own_insert', t, t);
        EXECUTE format('CREATE POLICY %I ON %I AS RESTRICTIVE FOR UPDATE '
                       'USING (network_id = (SELECT current_network_id())) '
                       'WITH CHECK (network_id = (SELECT current_network_id()))', t || '_own_update', t);
        EXECUTE format('CREATE POLICY %I ON %I AS RESTRICTIVE FOR DELETE '
                       'USING (network_id = (SELECT current_network_id()))', t || '_own_delete', t);
    END LOOP;
END
$$;

DROP POLICY nw_invoice_own_update ON nw_invoice;
CREATE POLICY nw_invoice_own_update ON nw_invoice AS RESTRICTIVE FOR UPDATE
    USING (network_id = (SELECT current_network_id()))
    WITH CHECK (network_id = (SELECT current_network_id()));

-- The money rows of a deleted car go with it (ON DELETE CASCADE) only when they are all the
-- deleting network's own.
CREATE FUNCTION assignment_money_delete_check() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = mossbridge, oracle, public, pg_catalog, pg_temp AS $$
DECLARE
    v_me bigint := current_network_id();
BEGIN
    IF v_me IS NOT NULL AND (
            EXISTS (SELECT 1 FROM nw_check k WHERE k.assignment_id = OLD.id AND k.network_id <> v_me)
            OR EXISTS (SELECT 1 FROM nw_assignment_charge c
                        WHERE c.assignment_id = OLD.id AND c.network_id <> v_me)
            OR EXISTS (SELECT 1 FROM nw_invoice i
                        WHERE i.assignment_id = OLD.id AND i.network_id IS DISTINCT FROM v_me)) THEN
        RAISE EXCEPTION 'The car holds checks, charges or invoices of another network and cannot be deleted'
            USING ERRCODE = 'insufficient_privilege';
    END IF;
    RETURN OLD;
END
$$;
CREATE TRIGGER nw_assignment_money_delete BEFORE DELETE ON nw_assignment
    FOR EACH ROW EXECUTE FUNCTION assignment_money_delete_check();

-- A network draws its own check and invoice numbers only. Control numbers are drawn for
-- the handler network a car is created for (the origin numbers the car in the handler's
-- series), so those stay open for the handler networks the session's network gives cars
-- to, as 004's counter function allows; that function now serves only behind this check.
ALTER FUNCTION next_network_number(bigint, text) RENAME TO network_counter_next;
REVOKE EXECUTE ON FUNCTION network_counter_next(bigint, text) FROM mossbridge_network;
CREATE FUNCTION next_network_number(p_network_id bigint, p_kind text) RETURNS bigint
LANGUAGE plpgsql VOLATILE SECURITY DEFINER
SET search_path = mossbridge, pg_catalog, pg_temp AS $$
DECLARE
    v_me bigint := current_network_id();
BEGIN
    IF v_me IS NOT NULL AND p_kind <> 'CTRL' AND p_network_id IS DISTINCT FROM v_me THEN
        RAISE EXCEPTION 'Network % is not available to this session', p_network_id
            USING ERRCODE = 'insufficient_privilege';
    END IF;
    RETURN network_counter_next(p_network_id, p_kind);
END
$$;
GRANT EXECUTE ON FUNCTION next_network_number(bigint, text) TO mossbridge_network;

RESET ROLE;
