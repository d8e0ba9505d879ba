-- Batches of outgoing checks and invoices. Two users of one network may start the same
-- batch at once: each batch claims the rows it is about to print before it prints them, and
-- a row held by another running batch is left out (and named to the user). A batch marks
-- only the rows it holds that are still unmarked, so a check numbered meanwhile (by hand, or
-- by a batch whose claim was lost with its connection) is never numbered again.
--
-- A batch runs as long as the connection that holds it: its claims end with batch_end or
-- with that connection. A check batch whose checks are marked but whose QIF file was not
-- written stays open for that file: any session of the network may take it over
-- (batch_take), write the file and record it (batch_qif_written), which closes the cars of
-- its proceeds and loss-on-sale checks.
--
-- The tables are read by the network's sessions and written only through these functions.
SET ROLE mossbridge_owner;
SET search_path = mossbridge, oracle, public, pg_catalog;

CREATE SEQUENCE seq_nw_batch;
CREATE TABLE nw_batch (
    id          bigint PRIMARY KEY DEFAULT nextval('seq_nw_batch'),
    network_id  bigint NOT NULL REFERENCES nw_network(id),
    kind        char(1) NOT NULL CHECK (kind IN ('C', 'I')),   -- checks or invoices
    row_type    integer NOT NULL,                              -- check or invoice type
    user_name   varchar(32),
    started     oracle.date NOT NULL DEFAULT oracle.sysdate(),
    -- The connection that holds the batch (its backend and the time it was bound to its
    -- user, so that a backend number used again is not taken for it); NULL once released.
    pid         integer,
    bound       timestamptz,
    marked      oracle.date,
    qif_file    varchar(1000),
    qif_written oracle.date
);
CREATE INDEX nw_batch_network ON nw_batch (network_id, kind);
CREATE TABLE nw_batch_row (
    batch_id bigint NOT NULL REFERENCES nw_batch(id) ON DELETE CASCADE,
    row_id   bigint NOT NULL,
    marked   integer NOT NULL DEFAULT 0,    -- 1: this batch marked the row printed
    PRIMARY KEY (batch_id, row_id)
);
CREATE INDEX nw_batch_row_row ON nw_batch_row (row_id);

GRANT SELECT ON nw_batch, nw_batch_row TO mossbridge_network;
ALTER TABLE nw_batch ENABLE ROW LEVEL SECURITY;
CREATE POLICY nw_batch_net ON nw_batch FOR SELECT USING (network_id = (SELECT current_network_id()));
ALTER TABLE nw_batch_row ENABLE ROW LEVEL SECURITY;
CREATE POLICY nw_batch_row_net ON nw_batch_row FOR SELECT
    USING (EXISTS (SELECT 1 FROM nw_batch b WHERE b.id = nw_batch_row.batch_id));

-- When the connection of this session was bound to its user (NULL for a connection no user
-- is bound to).
CREATE FUNCTION batch_own_bound() RETURNS timestamptz
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = mossbridge, pg_catalog, pg_temp AS $$
    SELECT s.bound FROM mossbridge.app_session s WHERE s.pid = pg_backend_pid() AND s.db_role = session_user
$$;

-- Whether the connection a batch names is still there: the backend runs and is bound as it
-- was when it took the batch.
CREATE FUNCTION batch_running(p_pid integer, p_bound timestamptz) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = mossbridge, pg_catalog, pg_temp AS $$
    SELECT p_pid IS NOT NULL
       AND EXISTS (SELECT 1 FROM pg_stat_activity a WHERE a.pid = p_pid)
       AND (SELECT s.bound FROM mossbridge.app_session s WHERE s.pid = p_pid) IS NOT DISTINCT FROM p_bound
$$;

-- Starts a batch of the session's network: kind 'C' (checks) or 'I' (invoices) of a type.
CREATE FUNCTION batch_start(p_kind text, p_type integer) RETURNS bigint
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = mossbridge, oracle, pg_catalog, pg_temp AS $$
DECLARE
    v_net bigint := current_network_id();
    v_id  bigint;
BEGIN
    IF v_net IS NULL THEN
        RAISE EXCEPTION 'Only a session of a network prints batches' USING ERRCODE = 'insufficient_privilege';
    END IF;
    IF p_kind IS NULL OR p_kind NOT IN ('C', 'I') OR p_type IS NULL THEN
        RAISE EXCEPTION 'There is no batch of kind % and type %', p_kind, p_type USING ERRCODE = 'invalid_parameter_value';
    END IF;
    INSERT INTO nw_batch (network_id, kind, row_type, user_name, pid, bound)
    VALUES (v_net, p_kind, p_type,
            (SELECT s.user_name FROM app_session s WHERE s.pid = pg_backend_pid() AND s.db_role = session_user),
            pg_backend_pid(), batch_own_bound())
    RETURNING id INTO v_id;
    RETURN v_id;
END
$$;

-- Takes a batch of the session's network for this connection, unless another running
-- connection holds it (false). A batch of another network, or none, is an error.
CREATE FUNCTION batch_take(p_batch bigint) RETURNS boolean
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = mossbridge, oracle, pg_catalog, pg_temp AS $$
DECLARE
    v_batch nw_batch%ROWTYPE;
    v_bound timestamptz := batch_own_bound();
BEGIN
    SELECT * INTO v_batch FROM nw_batch b WHERE b.id = p_batch AND b.network_id = current_network_id() FOR UPDATE;
    IF NOT FOUND THEN
        RAISE EXCEPTION 'There is no batch % of this network', p_batch USING ERRCODE = 'no_data_found';
    END IF;
    IF v_batch.pid = pg_backend_pid() AND v_batch.bound IS NOT DISTINCT FROM v_bound THEN
        RETURN true;
    END IF;
    IF batch_running(v_batch.pid, v_batch.bound) THEN
        RETURN false;
    END IF;
    UPDATE nw_batch SET pid = pg_backend_pid(), bound = v_bound WHERE id = p_batch;
    RETURN true;
END
$$;

-- The batch for this connection, or an error when another running connection holds it.
CREATE FUNCTION batch_held(p_batch bigint) RETURNS nw_batch
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = mossbridge, oracle, pg_catalog, pg_temp AS $$
DECLARE
    v_batch nw_batch%ROWTYPE;
BEGIN
    IF NOT batch_take(p_batch) THEN
        RAISE EXCEPTION 'The batch % is held by another session', p_batch USING ERRCODE = 'lock_not_available';
    END IF;
    SELECT * INTO v_batch FROM nw_batch WHERE id = p_batch;
    RETURN v_batch;
END
$$;

-- The ids of a comma-separated list.
CREATE FUNCTION batch_id_list(p_ids text) RETURNS bigint[]
LANGUAGE sql IMMUTABLE SET search_path = mossbridge, pg_catalog, pg_temp AS $$
    SELECT coalesce(array_agg(DISTINCT trim(x)::bigint), '{}')
      FROM unnest(string_to_array(coalesce(p_ids, ''), ',')) x WHERE trim(x) <> ''
$$;

-- Claims for the batch the rows of p_ids (comma-separated) that still wait for a batch of its
-- kind and type and that no other running batch holds. Returns the ids it did not claim:
-- with the user and start of the batch that holds the row, or without them when the row no
-- longer waits (printed meanwhile, numbered by hand, not a row of this network's batch).
CREATE FUNCTION batch_claim(p_batch bigint, p_ids text)
RETURNS TABLE (row_id bigint, held_by varchar, held_since oracle.date)
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = mossbridge, oracle, pg_catalog, pg_temp AS $$
#variable_conflict use_column
DECLARE
    v_batch nw_batch%ROWTYPE := batch_held(p_batch);
    v_ids   bigint[] := batch_id_list(p_ids);
    v_open  bigint[];
BEGIN
    IF v_batch.marked IS NOT NULL THEN
        RAISE EXCEPTION 'The batch % is marked already', p_batch USING ERRCODE = 'invalid_parameter_value';
    END IF;
    -- One claim at a time per network: two batches starting at once take turns here, and
    -- the second one sees the rows the first one took.
    PERFORM pg_advisory_xact_lock(hashtext('mossbridge.nw_batch'), v_batch.network_id::integer);
    IF v_batch.kind = 'C' THEN
        SELECT array_agg(c.id) INTO v_open
          FROM nw_check c
         WHERE c.id = ANY (v_ids) AND c.network_id = v_batch.network_id AND c.incoming = 0
           AND c.check_type = v_batch.row_type AND c.reference IS NULL AND coalesce(c.num, '0') = '0';
    ELSE
        SELECT array_agg(i.id) INTO v_open
          FROM nw_invoice i
         WHERE i.id = ANY (v_ids) AND i.network_id = v_batch.network_id AND i.incoming = 0
           AND i.invoice_type = v_batch.row_type AND i.reference IS NULL;
    END IF;
    v_open := coalesce(v_open, '{}');
    RETURN QUERY
    WITH held AS (
        SELECT DISTINCT ON (r.row_id) r.row_id, b.user_name, b.started
          FROM nw_batch_row r JOIN nw_batch b ON b.id = r.batch_id
         WHERE r.row_id = ANY (v_open) AND b.kind = v_batch.kind AND b.id <> v_batch.id
           AND b.marked IS NULL AND batch_running(b.pid, b.bound)
         ORDER BY r.row_id, b.started, b.id),
    claimed AS (
        INSERT INTO nw_batch_row (batch_id, row_id)
        SELECT v_batch.id, o.id FROM unnest(v_open) AS o(id)
         WHERE NOT EXISTS (SELECT 1 FROM held h WHERE h.row_id = o.id)
        ON CONFLICT DO NOTHING)
    SELECT w.id, h.user_name, h.started
      FROM unnest(v_ids) AS w(id) LEFT JOIN held h ON h.row_id = w.id
     WHERE h.row_id IS NOT NULL OR NOT (w.id = ANY (v_open))
     ORDER BY w.id;
END
$$;

-- Marks printed the rows of p_rows that the batch claimed and that are still unmarked, and
-- returns their ids. Checks come as "id:number" (the number the check was printed with,
-- which becomes its number and reference), invoices as "id" (the reference becomes the
-- invoice's number); items are separated by commas.
CREATE FUNCTION batch_mark(p_batch bigint, p_rows text)
RETURNS TABLE (row_id bigint)
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = mossbridge, oracle, pg_catalog, pg_temp AS $$
#variable_conflict use_column
DECLARE
    v_batch nw_batch%ROWTYPE := batch_held(p_batch);
    v_ids   bigint[] := '{}';
    v_nums  text[] := '{}';
    v_item  text;
BEGIN
    FOREACH v_item IN ARRAY string_to_array(coalesce(p_rows, ''), ',') LOOP
        v_item := trim(v_item);
        CONTINUE WHEN v_item = '';
        IF (v_batch.kind = 'C' AND v_item !~ '^[0-9]{1,18}:[0-9]{1,10}$')
           OR (v_batch.kind = 'I' AND v_item !~ '^[0-9]{1,18}$') THEN
            RAISE EXCEPTION 'Not a row of a batch of kind %: %', v_batch.kind, v_item
                USING ERRCODE = 'invalid_parameter_value';
        END IF;
        v_ids := v_ids || split_part(v_item, ':', 1)::bigint;
        v_nums := v_nums || split_part(v_item, ':', 2);
    END LOOP;
    UPDATE nw_batch SET marked = coalesce(marked, oracle.sysdate()) WHERE id = v_batch.id;
    IF v_batch.kind = 'C' THEN
        RETURN QUERY
        WITH given AS (SELECT * FROM unnest(v_ids, v_nums) AS g(id, num)),
        marked AS (
            UPDATE nw_check c SET reference = g.num, num = g.num
              FROM given g, nw_batch_row r
             WHERE c.id = g.id AND r.batch_id = v_batch.id AND r.row_id = c.id
               AND c.network_id = v_batch.network_id
               AND c.incoming = 0 AND c.reference IS NULL AND coalesce(c.num, '0') = '0'
            RETURNING c.id)
        UPDATE nw_batch_row r SET marked = 1 FROM marked m
         WHERE r.batch_id = v_batch.id AND r.row_id = m.id
        RETURNING r.row_id;
    ELSE
        RETURN QUERY
        WITH marked AS (
            UPDATE nw_invoice i SET reference = i.num::text
              FROM nw_batch_row r
             WHERE i.id = ANY (v_ids) AND r.batch_id = v_batch.id AND r.row_id = i.id
               AND i.network_id = v_batch.network_id AND i.incoming = 0 AND i.reference IS NULL
            RETURNING i.id)
        UPDATE nw_batch_row r SET marked = 1 FROM marked m
         WHERE r.batch_id = v_batch.id AND r.row_id = m.id
        RETURNING r.row_id;
    END IF;
END
$$;

-- Releases the batch: its rows are free for other batches (a marked check batch without its
-- QIF file waits for a session that takes it over and writes the file).
CREATE FUNCTION batch_end(p_batch bigint) RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = mossbridge, oracle, pg_catalog, pg_temp AS $$
BEGIN
    IF batch_take(p_batch) THEN
        UPDATE nw_batch SET pid = NULL, bound = NULL WHERE id = p_batch;
    END IF;
END
$$;

-- Records the QIF file written for a marked check batch and releases the batch; the cars of
-- the checks it marked are closed when it paid proceeds or loss on sale (types 1 and 3).
-- Returns the number of cars closed.
CREATE FUNCTION batch_qif_written(p_batch bigint, p_file text) RETURNS integer
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = mossbridge, oracle, pg_catalog, pg_temp AS $$
DECLARE
    v_batch nw_batch%ROWTYPE := batch_held(p_batch);
    v_cars  integer := 0;
BEGIN
    IF v_batch.kind <> 'C' OR v_batch.marked IS NULL OR v_batch.qif_written IS NOT NULL THEN
        RAISE EXCEPTION 'The batch % has no QIF file to write', p_batch USING ERRCODE = 'invalid_parameter_value';
    END IF;
    UPDATE nw_batch SET qif_file = left(p_file, 1000), qif_written = oracle.sysdate(), pid = NULL, bound = NULL
     WHERE id = p_batch;
    IF v_batch.row_type IN (1, 3) THEN
        UPDATE nw_assignment a SET action_pending = 0, closed_date = trunc(oracle.sysdate())
         WHERE a.network_id = v_batch.network_id
           AND a.id IN (SELECT c.assignment_id FROM nw_check c JOIN nw_batch_row r ON r.row_id = c.id
                         WHERE r.batch_id = p_batch AND r.marked = 1);
        GET DIAGNOSTICS v_cars = ROW_COUNT;
    END IF;
    RETURN v_cars;
END
$$;

GRANT EXECUTE ON FUNCTION batch_start(text, integer), batch_take(bigint), batch_claim(bigint, text),
    batch_mark(bigint, text), batch_end(bigint), batch_qif_written(bigint, text) TO mossbridge_network;

RESET ROLE;
