-- Outgoing invoice numbers are given by the server inside the insert: a number is drawn
-- from the network's counter in the same transaction as the row, so a refused insert
-- gives its number back and two sessions drawing at once wait for each other on the
-- counter. Every invoice records the network that numbered it; an outgoing number is
-- unique within its network and cannot be changed by a session afterwards. Incoming
-- invoices carry the numbers of their senders (two senders may use the same number), so
-- they are not constrained.
SET ROLE mossbridge_owner;
SET search_path = mossbridge, oracle, public, pg_catalog;

ALTER TABLE nw_invoice ADD COLUMN network_id bigint REFERENCES nw_network(id);
UPDATE nw_invoice i SET network_id = a.network_id FROM nw_assignment a WHERE a.id = i.assignment_id;

CREATE UNIQUE INDEX nw_invoice_outgoing_num ON nw_invoice (network_id, num) WHERE incoming = 0;

-- The next outgoing number of a network: one past its counter and past every number it
-- has already given (rows loaded with numbers of their own leave the counter behind).
CREATE FUNCTION next_outgoing_invoice_num(p_network_id bigint) RETURNS bigint
LANGUAGE plpgsql VOLATILE SECURITY DEFINER
SET search_path = mossbridge, oracle, public, pg_catalog, pg_temp AS $$
DECLARE
    v_num bigint;
    v_max bigint;
BEGIN
    -- Locks the network's counter row until the end of the transaction.
    UPDATE nw_network SET invoice_num = invoice_num + 1 WHERE id = p_network_id
    RETURNING invoice_num INTO v_num;
    IF v_num IS NULL THEN
        RAISE EXCEPTION 'No network %', p_network_id;
    END IF;
    SELECT max(num) INTO v_max FROM nw_invoice WHERE network_id = p_network_id AND incoming = 0;
    IF v_max IS NOT NULL AND v_max >= v_num THEN
        v_num := v_max + 1;
        UPDATE nw_network SET invoice_num = v_num WHERE id = p_network_id;
    END IF;
    RETURN v_num;
END
$$;

CREATE FUNCTION invoice_number_assign() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = mossbridge, oracle, public, pg_catalog, pg_temp AS $$
DECLARE
    v_me bigint := current_network_id();
BEGIN
    IF TG_OP = 'INSERT' THEN
        -- A session's invoices are numbered by its own network; rows loaded by the
        -- installer belong to their car's network unless they say otherwise.
        IF v_me IS NOT NULL THEN
            NEW.network_id := v_me;
        ELSIF NEW.network_id IS NULL THEN
            SELECT a.network_id INTO NEW.network_id FROM nw_assignment a WHERE a.id = NEW.assignment_id;
        END IF;
        NEW.incoming := coalesce(NEW.incoming, 0);
        IF NEW.incoming = 0 AND (v_me IS NOT NULL OR NEW.num IS NULL) THEN
            NEW.num := next_outgoing_invoice_num(NEW.network_id);
        END IF;
        RETURN NEW;
    END IF;

    IF v_me IS NULL THEN
        RETURN NEW;
    END IF;
    NEW.network_id := OLD.network_id;
    NEW.incoming := coalesce(NEW.incoming, OLD.incoming, 0);
    IF NEW.incoming = 0 AND coalesce(OLD.incoming, 0) <> 0 THEN
        -- An incoming invoice turned outgoing takes the network's next number.
        NEW.num := next_outgoing_invoice_num(NEW.network_id);
    ELSIF NEW.incoming = 0 AND NEW.num IS DISTINCT FROM OLD.num THEN
        RAISE EXCEPTION 'The number of an outgoing invoice is given by the server'
            USING ERRCODE = 'insufficient_privilege';
    END IF;
    RETURN NEW;
END
$$;
CREATE TRIGGER nw_invoice_number BEFORE INSERT OR UPDATE ON nw_invoice
    FOR EACH ROW EXECUTE FUNCTION invoice_number_assign();

-- The counters start past the numbers already given.
UPDATE nw_network n
   SET invoice_num = greatest(n.invoice_num,
                              coalesce((SELECT max(i.num) FROM nw_invoice i
                                         WHERE i.network_id = n.id AND i.incoming = 0), 0));
