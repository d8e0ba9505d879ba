-- Runs as the installer (a superuser): one function belongs to mossbridge_watchdog, which
-- may read every backend's activity.
--
-- A check number is given to one check of a network only. The numbers are those of the
-- network's checkbook: the whole numbers in NUM of its outgoing checks, whatever their type
-- (a batch numbers advance-charges, loss-on-sale and proceeds checks from one series),
-- printed or written by hand, a zero-amount check's too. Leading zeros do not make another
-- number ("00006000" is 6000). Not numbers of the checkbook: an incoming check's NUM (the
-- payer's number), NUM "0", empty or NULL (not numbered yet), and text that is not a whole
-- number (a note such as "VOID" or "WIRE").
--
-- nw_check_number holds each given number once per network: the check that carries it, or
-- the running check batch that keeps it for a check it prints. A batch keeps its run of
-- numbers when it has claimed its checks (batch_reserve), before it prints; a run that
-- overlaps numbers given already is refused with what holds them and the next free run.
-- The table's key makes the rule hold under any isolation level and whatever statement
-- numbers a check: a number another check carries, or that another running batch keeps, is
-- refused with words that name that check or batch (batch_mark's numbering too). The numbers
-- a batch kept and did not use are free again once it has ended.
--
-- Checks that already shared a number when this rule came keep their numbers: the number
-- stays given to the first of them (the lowest id) and no further check takes it. The others
-- carry it as before; when the first one is deleted or renumbered, the next one takes its
-- place in the table.
--
-- The claims of the batches are also made sound within a network:
-- * the batch functions run only in read committed transactions: a repeatable-read or
--   serializable transaction takes its snapshot before the lock a claim waits for, and would
--   not see the rows the batch before it took;
-- * the connection that holds a batch is known by its backend's number, the backend's start
--   and the time it was bound to its user: a backend number used again by another connection
--   holds nothing;
-- * a user holds at most batch_limits.held_per_user batches at once; batches whose
--   connection is gone and that marked nothing are removed at the next start, a batch that
--   ends unmarked is removed at once;
-- * a batch whose program has done nothing for batch_limits.idle_release may be released by
--   a colleague (batch_release): its claims and numbers are free, and its program can mark
--   nothing of it.
SET ROLE mossbridge_owner;
SET search_path = mossbridge, oracle, public, pg_catalog;

-- The operator's limits of the batches (one row).
CREATE TABLE batch_limits (
    one           boolean PRIMARY KEY DEFAULT true CHECK (one),
    held_per_user integer NOT NULL DEFAULT 10 CHECK (held_per_user > 0),
    idle_release  interval NOT NULL DEFAULT interval '30 minutes' CHECK (idle_release > interval '0')
);
INSERT INTO batch_limits DEFAULT VALUES;
REVOKE ALL ON batch_limits FROM PUBLIC;

RESET ROLE;
-- The start of a backend, and since when it is idle (NULL while it runs a statement or holds
-- a transaction). Only the batch functions (the owner's) call it.
CREATE FUNCTION mossbridge.batch_backend(p_pid integer, OUT started timestamptz, OUT idle_since timestamptz)
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
    SELECT a.backend_start, CASE WHEN a.state = 'idle' THEN a.state_change END
      FROM pg_stat_activity a WHERE a.pid = p_pid
$$;
ALTER FUNCTION mossbridge.batch_backend(integer) OWNER TO mossbridge_watchdog;
REVOKE ALL ON FUNCTION mossbridge.batch_backend(integer) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION mossbridge.batch_backend(integer) TO mossbridge_owner;

SET ROLE mossbridge_owner;
SET search_path = mossbridge, oracle, public, pg_catalog;

ALTER TABLE nw_batch
    ADD COLUMN backend_start timestamptz,   -- the start of the holding backend
    ADD COLUMN user_id       bigint,        -- the user who started it
    ADD COLUMN first_num     bigint,        -- the run of check numbers it keeps
    ADD COLUMN last_num      bigint,
    ADD COLUMN released      oracle.date,   -- released by a colleague while its program was idle
    ADD COLUMN released_by   varchar(32);

-- The number of the checkbook a check's NUM holds; NULL when it holds none.
-- (Any session computes it: an index of nw_check holds it.)
CREATE FUNCTION check_number(p_num text) RETURNS bigint
LANGUAGE sql IMMUTABLE PARALLEL SAFE SET search_path = pg_catalog, pg_temp AS $$
    SELECT CASE WHEN btrim(p_num) ~ '^[0-9]{1,18}$' THEN nullif(btrim(p_num)::bigint, 0) END
$$;
GRANT EXECUTE ON FUNCTION check_number(text) TO mossbridge_network;

CREATE TABLE nw_check_number (
    network_id bigint NOT NULL,
    num        bigint NOT NULL,
    check_id   bigint,                                            -- the check that carries it
    batch_id   bigint REFERENCES nw_batch(id) ON DELETE CASCADE,  -- the batch that keeps it
    PRIMARY KEY (network_id, num),
    CHECK ((check_id IS NULL) <> (batch_id IS NULL))
);
CREATE INDEX nw_check_number_batch ON nw_check_number (batch_id) WHERE batch_id IS NOT NULL;
REVOKE ALL ON nw_check_number FROM PUBLIC;
-- The checks that carry a number, to find the next one of a number given twice before.
CREATE INDEX nw_check_numbered ON nw_check (network_id, check_number(num))
    WHERE coalesce(incoming, 0) = 0 AND check_number(num) IS NOT NULL;

INSERT INTO nw_check_number (network_id, num, check_id)
SELECT DISTINCT ON (c.network_id, check_number(c.num)) c.network_id, check_number(c.num), c.id
  FROM nw_check c
 WHERE coalesce(c.incoming, 0) = 0 AND check_number(c.num) IS NOT NULL
 ORDER BY c.network_id, check_number(c.num), c.id;

DO $$
DECLARE
    v_twice bigint;
BEGIN
    SELECT count(*) INTO v_twice
      FROM mossbridge.nw_check c
     WHERE coalesce(c.incoming, 0) = 0 AND mossbridge.check_number(c.num) IS NOT NULL
       AND NOT EXISTS (SELECT 1 FROM mossbridge.nw_check_number n WHERE n.check_id = c.id);
    IF v_twice > 0 THEN
        RAISE NOTICE '% checks carry a number an earlier check of their network carries; they keep it', v_twice;
    END IF;
END
$$;

-- Whether the connection a batch names still runs: the same backend (its number and its
-- start, since the numbers of one machine are used again), bound to its user as it was when
-- it took the batch.
CREATE FUNCTION batch_connection_alive(p_pid integer, p_started timestamptz, p_bound timestamptz)
RETURNS boolean
LANGUAGE sql STABLE SET search_path = mossbridge, pg_catalog, pg_temp AS $$
    SELECT p_pid IS NOT NULL AND p_started IS NOT NULL
       AND (SELECT k.started FROM mossbridge.batch_backend(p_pid) k) IS NOT DISTINCT FROM p_started
       AND (SELECT s.bound FROM mossbridge.app_session s WHERE s.pid = p_pid) IS NOT DISTINCT FROM p_bound
$$;

-- Whether a batch runs: not released, and its connection is there.
CREATE FUNCTION batch_live(p_batch nw_batch) RETURNS boolean
LANGUAGE sql STABLE SET search_path = mossbridge, pg_catalog, pg_temp AS $$
    SELECT p_batch.released IS NULL
       AND mossbridge.batch_connection_alive(p_batch.pid, p_batch.backend_start, p_batch.bound)
$$;

-- Since when the program of a running batch has done nothing, once that is longer than the
-- set time (on the clock of the batches' start times); NULL otherwise.
CREATE FUNCTION batch_idle_since(p_batch nw_batch) RETURNS oracle.date
LANGUAGE sql STABLE SET search_path = mossbridge, pg_catalog, pg_temp AS $$
    SELECT (oracle.sysdate() - (now() - k.idle_since))::oracle.date
      FROM mossbridge.batch_backend(p_batch.pid) k, mossbridge.batch_limits l
     WHERE mossbridge.batch_live(p_batch) AND k.idle_since <= now() - l.idle_release
$$;

-- The set idle time in words.
CREATE FUNCTION batch_idle_release_text() RETURNS text
LANGUAGE sql STABLE SET search_path = mossbridge, pg_catalog, pg_temp AS $$
    SELECT CASE WHEN t.n = 1 THEN '1 ' || t.unit ELSE t.n || ' ' || t.unit || 's' END
      FROM (SELECT CASE WHEN s >= 60 THEN round(s / 60) ELSE ceil(s) END AS n,
                   CASE WHEN s >= 60 THEN 'minute' ELSE 'second' END AS unit
              FROM (SELECT extract(epoch FROM l.idle_release) AS s FROM mossbridge.batch_limits l) x) t
$$;

CREATE FUNCTION batch_own_started() RETURNS timestamptz
LANGUAGE sql STABLE SET search_path = mossbridge, pg_catalog, pg_temp AS $$
    SELECT k.started FROM mossbridge.batch_backend(pg_backend_pid()) k
$$;

-- The batch functions decide from what other transactions committed before them; a snapshot
-- taken before their lock would hide it.
CREATE FUNCTION batch_read_committed() RETURNS void
LANGUAGE plpgsql STABLE SET search_path = pg_catalog, pg_temp AS $$
BEGIN
    IF current_setting('transaction_isolation') <> 'read committed' THEN
        RAISE EXCEPTION 'Batches are started, claimed, numbered and marked only in read committed transactions, not in % ones',
            current_setting('transaction_isolation') USING ERRCODE = 'invalid_transaction_state';
    END IF;
END
$$;

-- Whether a number's row holds it: a check carries it, or a running batch keeps it.
CREATE FUNCTION check_number_held(p_row nw_check_number) RETURNS boolean
LANGUAGE sql STABLE SET search_path = mossbridge, pg_catalog, pg_temp AS $$
    SELECT p_row.check_id IS NOT NULL
        OR EXISTS (SELECT 1 FROM mossbridge.nw_batch b WHERE b.id = p_row.batch_id AND mossbridge.batch_live(b))
$$;

-- Words that name what holds a number of the network.
CREATE FUNCTION check_number_holder(p_net bigint, p_num bigint) RETURNS text
LANGUAGE sql STABLE SET search_path = mossbridge, oracle, pg_catalog, pg_temp AS $$
    SELECT coalesce(
        (SELECT format('Check # %s is the number of another check of this network: Control # %s, %s, %s.',
                       p_num, a.ctrl_num,
                       CASE c.check_type WHEN 1 THEN 'Proceeds From Sale' WHEN 2 THEN 'Advance Charges'
                                         WHEN 3 THEN 'Loss On Sale' ELSE 'check type ' || c.check_type END,
                       to_char(c.amount, 'FM999999999990.00'))
           FROM mossbridge.nw_check_number n
           JOIN mossbridge.nw_check c ON c.id = n.check_id
           JOIN mossbridge.nw_assignment a ON a.id = c.assignment_id
          WHERE n.network_id = p_net AND n.num = p_num),
        (SELECT format('Check # %s is kept for the batch of %s, started %s, which prints it.',
                       p_num, coalesce(b.user_name, 'another user'), to_char(b.started, 'MM/DD/YYYY HH24:MI'))
           FROM mossbridge.nw_check_number n JOIN mossbridge.nw_batch b ON b.id = n.batch_id
          WHERE n.network_id = p_net AND n.num = p_num),
        format('Check # %s is the number of another check of this network.', p_num))
$$;

-- Keeps nw_check_number with the checks: a check's new number must be free, or kept for
-- it by the batch that claimed it; the number it carried before is free again (or passes
-- to the next check that already shared it).
CREATE FUNCTION check_number_given() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = mossbridge, oracle, pg_catalog, pg_temp AS $$
DECLARE
    v_old bigint;
    v_new bigint;
BEGIN
    IF TG_OP <> 'INSERT' AND coalesce(OLD.incoming, 0) = 0 THEN
        v_old := check_number(OLD.num);
    END IF;
    IF TG_OP <> 'DELETE' AND coalesce(NEW.incoming, 0) = 0 THEN
        v_new := check_number(NEW.num);
    END IF;
    IF TG_OP = 'UPDATE' AND v_old IS NOT DISTINCT FROM v_new AND OLD.network_id = NEW.network_id THEN
        RETURN NULL;
    END IF;
    IF v_old IS NOT NULL THEN
        DELETE FROM nw_check_number n WHERE n.network_id = OLD.network_id AND n.num = v_old AND n.check_id = OLD.id;
        IF FOUND THEN
            INSERT INTO nw_check_number (network_id, num, check_id)
            SELECT OLD.network_id, v_old, min(c.id) FROM nw_check c
             WHERE c.network_id = OLD.network_id AND coalesce(c.incoming, 0) = 0
               AND check_number(c.num) = v_old AND c.id <> OLD.id
            HAVING min(c.id) IS NOT NULL
            ON CONFLICT DO NOTHING;
        END IF;
    END IF;
    IF v_new IS NOT NULL THEN
        -- The number the batch that claimed the check keeps for it.
        UPDATE nw_check_number n SET check_id = NEW.id, batch_id = NULL
         WHERE n.network_id = NEW.network_id AND n.num = v_new AND n.check_id IS NULL
           AND EXISTS (SELECT 1 FROM nw_batch_row r WHERE r.batch_id = n.batch_id AND r.row_id = NEW.id);
        IF NOT FOUND THEN
            DELETE FROM nw_check_number n
             WHERE n.network_id = NEW.network_id AND n.num = v_new AND NOT check_number_held(n);
            INSERT INTO nw_check_number (network_id, num, check_id) VALUES (NEW.network_id, v_new, NEW.id)
            ON CONFLICT DO NOTHING;
            IF NOT FOUND THEN
                RAISE EXCEPTION '%', check_number_holder(NEW.network_id, v_new) USING ERRCODE = 'unique_violation';
            END IF;
        END IF;
    END IF;
    RETURN NULL;
END
$$;
CREATE TRIGGER nw_check_number_given AFTER INSERT OR UPDATE OF num, incoming, network_id OR DELETE ON nw_check
    FOR EACH ROW EXECUTE FUNCTION check_number_given();

-- Starts a batch of the session's network: kind 'C' (checks) or 'I' (invoices) of a type.
CREATE OR REPLACE FUNCTION batch_start(p_kind text, p_type integer) RETURNS bigint
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = mossbridge, oracle, pg_catalog, pg_temp AS $$
DECLARE
    v_net     bigint := current_network_id();
    v_user    bigint := current_app_user_id();
    v_started timestamptz := batch_own_started();
    v_limit   integer;
    v_held    integer;
    v_id      bigint;
BEGIN
    PERFORM batch_read_committed();
    IF v_net IS NULL THEN
        RAISE EXCEPTION 'Only a session of a network prints batches' USING ERRCODE = 'insufficient_privilege';
    END IF;
    IF p_kind IS NULL OR p_kind NOT IN ('C', 'I') OR p_type IS NULL THEN
        RAISE EXCEPTION 'There is no batch of kind % and type %', p_kind, p_type USING ERRCODE = 'invalid_parameter_value';
    END IF;
    PERFORM pg_advisory_xact_lock(hashtext('mossbridge.nw_batch'), v_net::integer);
    -- Batches whose connection is gone and that marked nothing, with their claims and numbers.
    DELETE FROM nw_batch d
     WHERE d.id IN (SELECT b.id FROM nw_batch b
                     WHERE b.network_id = v_net AND (b.pid IS NOT NULL OR b.marked IS NULL)
                       AND NOT batch_connection_alive(b.pid, b.backend_start, b.bound)
                       AND NOT EXISTS (SELECT 1 FROM nw_batch_row r WHERE r.batch_id = b.id AND r.marked = 1)
                       FOR UPDATE SKIP LOCKED);
    SELECT l.held_per_user INTO v_limit FROM batch_limits l;
    SELECT count(*) INTO v_held FROM nw_batch b
     WHERE b.network_id = v_net
       AND CASE WHEN v_user IS NOT NULL THEN b.user_id = v_user
                ELSE b.pid = pg_backend_pid() AND b.backend_start = v_started END
       AND batch_live(b);
    IF v_held >= v_limit THEN
        RAISE EXCEPTION 'You already run % batches at once, the most one user may. End one of them first.', v_held
            USING ERRCODE = 'program_limit_exceeded';
    END IF;
    INSERT INTO nw_batch (network_id, kind, row_type, user_name, user_id, pid, backend_start, bound)
    VALUES (v_net, p_kind, p_type,
            (SELECT s.user_name FROM app_session s WHERE s.pid = pg_backend_pid() AND s.db_role = session_user),
            v_user, pg_backend_pid(), v_started, batch_own_bound())
    RETURNING id INTO v_id;
    RETURN v_id;
END
$$;

-- A batch of the session's network, locked for this transaction; an error when there is none.
CREATE FUNCTION batch_locked(p_batch bigint) RETURNS nw_batch
LANGUAGE plpgsql VOLATILE SET search_path = mossbridge, oracle, pg_catalog, pg_temp AS $$
DECLARE
    v_batch nw_batch%ROWTYPE;
BEGIN
    PERFORM batch_read_committed();
    SELECT * INTO v_batch FROM nw_batch b WHERE b.id = p_batch AND b.network_id = current_network_id() FOR UPDATE;
    IF NOT FOUND THEN
        RAISE EXCEPTION 'There is no batch % of this network', p_batch USING ERRCODE = 'no_data_found';
    END IF;
    RETURN v_batch;
END
$$;

-- Takes a batch of the session's network for this connection, unless another running
-- connection holds it or it was released (false). A batch of another network, or none, is an
-- error.
CREATE OR REPLACE FUNCTION batch_take(p_batch bigint) RETURNS boolean
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = mossbridge, oracle, pg_catalog, pg_temp AS $$
DECLARE
    v_batch   nw_batch%ROWTYPE := batch_locked(p_batch);
    v_bound   timestamptz := batch_own_bound();
    v_started timestamptz := batch_own_started();
BEGIN
    IF v_batch.released IS NOT NULL THEN
        RETURN false;
    END IF;
    IF v_batch.pid = pg_backend_pid() AND v_batch.backend_start = v_started
       AND v_batch.bound IS NOT DISTINCT FROM v_bound THEN
        RETURN true;
    END IF;
    IF batch_live(v_batch) THEN
        RETURN false;
    END IF;
    UPDATE nw_batch SET pid = pg_backend_pid(), backend_start = v_started, bound = v_bound WHERE id = p_batch;
    RETURN true;
END
$$;

-- The batch for this connection, or an error when another running connection holds it or a
-- colleague released it.
CREATE OR REPLACE FUNCTION batch_held(p_batch bigint) RETURNS nw_batch
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = mossbridge, oracle, pg_catalog, pg_temp AS $$
DECLARE
    v_batch nw_batch%ROWTYPE;
BEGIN
    IF NOT batch_take(p_batch) THEN
        SELECT * INTO v_batch FROM nw_batch WHERE id = p_batch;
        IF v_batch.released IS NOT NULL THEN
            RAISE EXCEPTION '% released this batch on %, since its program had done nothing for longer than %. Nothing of this batch was marked printed; another batch may print its rows.',
                coalesce(v_batch.released_by, 'A colleague'), to_char(v_batch.released, 'MM/DD/YYYY HH24:MI'),
                batch_idle_release_text()
                USING ERRCODE = 'object_not_in_prerequisite_state';
        END IF;
        RAISE EXCEPTION 'The batch % is held by another session', p_batch USING ERRCODE = 'object_not_in_prerequisite_state';
    END IF;
    SELECT * INTO v_batch FROM nw_batch WHERE id = p_batch;
    RETURN v_batch;
END
$$;

-- Claims for the batch the rows of p_ids (comma-separated) that still wait for a batch of its
-- kind and type and that no other running batch holds. Returns the ids it did not claim:
-- with the user, start and id of the batch that holds the row (and since when its program
-- has done nothing, once that is longer than the set time: a colleague may release it), or
-- without them when the row no longer waits (printed meanwhile, numbered by hand, not a row
-- of this network's batch).
DROP FUNCTION batch_claim(bigint, text);
CREATE FUNCTION batch_claim(p_batch bigint, p_ids text)
RETURNS TABLE (row_id bigint, held_by varchar, held_since oracle.date, held_batch bigint, held_idle_since oracle.date)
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
    -- the second one sees the rows the first one took (read committed: each statement below
    -- sees what committed before it).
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
    WITH holder AS (
        SELECT DISTINCT ON (r.row_id) r.row_id, b.id
          FROM nw_batch_row r JOIN nw_batch b ON b.id = r.batch_id
         WHERE r.row_id = ANY (v_open) AND b.kind = v_batch.kind AND b.id <> v_batch.id
           AND b.marked IS NULL AND batch_live(b)
         ORDER BY r.row_id, b.started, b.id),
    held AS (
        SELECT h.row_id, b.user_name, b.started, b.id, batch_idle_since(b) AS idle_since
          FROM holder h JOIN nw_batch b ON b.id = h.id),
    claimed AS (
        INSERT INTO nw_batch_row (batch_id, row_id)
        SELECT v_batch.id, o.id FROM unnest(v_open) AS o(id)
         WHERE NOT EXISTS (SELECT 1 FROM held h WHERE h.row_id = o.id)
        ON CONFLICT DO NOTHING)
    SELECT w.id, h.user_name, h.started, h.id, h.idle_since
      FROM unnest(v_ids) AS w(id) LEFT JOIN held h ON h.row_id = w.id
     WHERE h.row_id IS NOT NULL OR NOT (w.id = ANY (v_open))
     ORDER BY w.id;
END
$$;

-- Keeps for a check batch the run of numbers its claimed checks take, from p_first on. One
-- row: first_num and last_num of the run kept (last_num = first_num - 1 when the batch holds
-- no check). When a number of the run is given already, nothing is kept, and one row per
-- holder (at most 20) names it: the numbers it holds within the run (taken_first to
-- taken_last), the user and start of a batch that keeps them, or the control number of the
-- car of a check that carries one; next_free is the first number of the next free run
-- (NULL when there is none below 2147483648).
CREATE FUNCTION batch_reserve(p_batch bigint, p_first bigint)
RETURNS TABLE (first_num bigint, last_num bigint, next_free bigint, taken_first bigint, taken_last bigint,
               held_by varchar, held_since oracle.date, ctrl_num bigint)
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = mossbridge, oracle, pg_catalog, pg_temp AS $$
#variable_conflict use_column
DECLARE
    v_batch nw_batch%ROWTYPE := batch_held(p_batch);
    v_count bigint;
    v_last  bigint;
    v_kept  bigint;
BEGIN
    IF v_batch.kind <> 'C' OR v_batch.marked IS NOT NULL THEN
        RAISE EXCEPTION 'The batch % numbers no checks now', p_batch USING ERRCODE = 'invalid_parameter_value';
    END IF;
    IF p_first IS NULL OR p_first < 1 OR p_first > 2147483647 THEN
        RAISE EXCEPTION 'There is no check # %', p_first USING ERRCODE = 'invalid_parameter_value';
    END IF;
    PERFORM pg_advisory_xact_lock(hashtext('mossbridge.nw_batch'), v_batch.network_id::integer);
    DELETE FROM nw_check_number n WHERE n.batch_id = v_batch.id;
    UPDATE nw_batch SET first_num = NULL, last_num = NULL WHERE id = v_batch.id;
    SELECT count(*) INTO v_count FROM nw_batch_row r WHERE r.batch_id = v_batch.id;
    v_last := p_first + v_count - 1;
    IF v_count = 0 THEN
        RETURN QUERY SELECT p_first, v_last, NULL::bigint, NULL::bigint, NULL::bigint, NULL::varchar,
                            NULL::oracle.date, NULL::bigint;
        RETURN;
    END IF;
    IF v_last <= 2147483647 THEN
        -- Numbers kept by batches that no longer run are free.
        DELETE FROM nw_check_number n
         WHERE n.network_id = v_batch.network_id AND n.num BETWEEN p_first AND v_last AND NOT check_number_held(n);
        INSERT INTO nw_check_number (network_id, num, batch_id)
        SELECT v_batch.network_id, g, v_batch.id FROM generate_series(p_first, v_last) g
        ON CONFLICT DO NOTHING;
        GET DIAGNOSTICS v_kept = ROW_COUNT;
        IF v_kept = v_count THEN
            UPDATE nw_batch SET first_num = p_first, last_num = v_last WHERE id = v_batch.id;
            RETURN QUERY SELECT p_first, v_last, NULL::bigint, NULL::bigint, NULL::bigint, NULL::varchar,
                                NULL::oracle.date, NULL::bigint;
            RETURN;
        END IF;
        DELETE FROM nw_check_number n WHERE n.batch_id = v_batch.id;
    END IF;
    RETURN QUERY
    WITH given AS (
        SELECT n.num, n.check_id, n.batch_id FROM nw_check_number n
         WHERE n.network_id = v_batch.network_id AND n.num >= p_first AND check_number_held(n)),
    free AS (
        SELECT min(c.x) AS x
          FROM (SELECT p_first AS x UNION ALL SELECT g.num + 1 FROM given g) c
         WHERE c.x + v_count - 1 <= 2147483647
           AND NOT EXISTS (SELECT 1 FROM given g WHERE g.num BETWEEN c.x AND c.x + v_count - 1)),
    holders AS (
        SELECT min(g.num) AS taken_first, max(g.num) AS taken_last, b.user_name, b.started, NULL::bigint AS ctrl_num
          FROM given g JOIN nw_batch b ON b.id = g.batch_id
         WHERE g.num <= v_last
         GROUP BY b.id, b.user_name, b.started
        UNION ALL
        SELECT g.num, g.num, NULL, NULL, a.ctrl_num
          FROM given g JOIN nw_check c ON c.id = g.check_id JOIN nw_assignment a ON a.id = c.assignment_id
         WHERE g.num <= v_last)
    SELECT NULL::bigint, NULL::bigint, f.x, h.taken_first, h.taken_last, h.user_name::varchar,
           h.started::oracle.date, h.ctrl_num
      FROM free f LEFT JOIN (SELECT * FROM holders ORDER BY taken_first LIMIT 20) h ON true
     ORDER BY h.taken_first;
END
$$;

-- Releases the batch: its rows and numbers are free for other batches. A batch that marked
-- nothing is removed; a marked check batch without its QIF file waits for a session that
-- takes it over and writes the file.
CREATE OR REPLACE FUNCTION batch_end(p_batch bigint) RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = mossbridge, oracle, pg_catalog, pg_temp AS $$
BEGIN
    IF batch_take(p_batch) THEN
        DELETE FROM nw_check_number n WHERE n.batch_id = p_batch;
        IF EXISTS (SELECT 1 FROM nw_batch_row r WHERE r.batch_id = p_batch AND r.marked = 1) THEN
            UPDATE nw_batch SET pid = NULL, backend_start = NULL, bound = NULL WHERE id = p_batch;
        ELSE
            DELETE FROM nw_batch WHERE id = p_batch;
        END IF;
    END IF;
END
$$;

-- Records the QIF file written for a marked check batch and releases the batch; the cars of
-- the checks it marked are closed when it paid proceeds or loss on sale (types 1 and 3).
-- Returns the number of cars closed.
CREATE OR REPLACE FUNCTION batch_qif_written(p_batch bigint, p_file text) RETURNS integer
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = mossbridge, oracle, pg_catalog, pg_temp AS $$
DECLARE
    v_batch nw_batch%ROWTYPE := batch_held(p_batch);
    v_cars  integer := 0;
BEGIN
    IF v_batch.kind <> 'C' OR v_batch.marked IS NULL OR v_batch.qif_written IS NOT NULL THEN
        RAISE EXCEPTION 'The batch % has no QIF file to write', p_batch USING ERRCODE = 'invalid_parameter_value';
    END IF;
    UPDATE nw_batch SET qif_file = left(p_file, 1000), qif_written = oracle.sysdate(),
                        pid = NULL, backend_start = NULL, bound = NULL
     WHERE id = p_batch;
    DELETE FROM nw_check_number n WHERE n.batch_id = p_batch;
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

-- Releases another batch of the network that marked nothing yet and whose program has done
-- nothing for longer than the set time (or whose connection is gone): its claims and numbers
-- are free, and its program can no longer mark it. False when the batch runs and its
-- program has done something lately, was marked meanwhile, or is this connection's own.
CREATE FUNCTION batch_release(p_batch bigint) RETURNS boolean
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = mossbridge, oracle, pg_catalog, pg_temp AS $$
DECLARE
    v_batch nw_batch%ROWTYPE := batch_locked(p_batch);
BEGIN
    IF v_batch.released IS NOT NULL THEN
        RETURN true;
    END IF;
    IF v_batch.marked IS NOT NULL
       OR (v_batch.pid = pg_backend_pid() AND v_batch.backend_start = batch_own_started())
       OR (batch_live(v_batch) AND batch_idle_since(v_batch) IS NULL) THEN
        RETURN false;
    END IF;
    UPDATE nw_batch
       SET released = oracle.sysdate(),
           released_by = (SELECT s.user_name FROM app_session s WHERE s.pid = pg_backend_pid() AND s.db_role = session_user)
     WHERE id = p_batch;
    DELETE FROM nw_batch_row r WHERE r.batch_id = p_batch;
    DELETE FROM nw_check_number n WHERE n.batch_id = p_batch;
    RETURN true;
END
$$;

DROP FUNCTION batch_running(integer, timestamptz);

GRANT EXECUTE ON FUNCTION batch_claim(bigint, text), batch_reserve(bigint, bigint), batch_release(bigint)
    TO mossbridge_network;

RESET ROLE;
