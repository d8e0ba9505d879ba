-- Runs as the installer (a superuser): it creates a role and grants it built-in roles.
--
-- The limits of a network session hold whatever SQL the session sends, because they are
-- kept from outside it. A session can switch off its own statement and lock time-outs
-- (dynamic SQL, set_config, an update of pg_settings), and a login role may store
-- defaults on itself (ALTER ROLE ... SET) that every later login of that role would take.
-- appserver's watchdog calls mossbridge.watch_sessions on its own login-role connection
-- about once a second with the backends of its sessions and its budgets; the function
-- runs as mossbridge_watchdog, which may read every backend's activity, signal backends
-- of other roles and reset the defaults of roles, and uses these rights only on the
-- backends and roles of the networks:
--
-- * a statement that has run past the statement budget is cancelled, and its session is
--   ended when the statement goes on regardless (it caught the cancel);
-- * a statement that has waited for a lock past the lock budget is cancelled;
-- * a session whose locks have kept a statement of another role waiting for half the lock
--   budget is ended, so that the waiting statement goes on within its budget;
-- * defaults a network role stored on itself (settings any user may change, other than its
--   search path) are removed.
DO $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'mossbridge_watchdog') THEN
        CREATE ROLE mossbridge_watchdog NOLOGIN NOSUPERUSER NOCREATEDB CREATEROLE NOREPLICATION NOBYPASSRLS;
    END IF;
END
$$;
GRANT pg_read_all_stats, pg_signal_backend TO mossbridge_watchdog;

-- p_pids: the backends of the caller's sessions; budgets in ms (0: no budget); p_grace_ms:
-- how long past a budget the session's own time-out is given to act first. One row per
-- action: the backend (or NULL), what was done ('statement', 'lock-wait', 'blocking',
-- 'defaults') and about whom.
CREATE FUNCTION mossbridge.watch_sessions(p_pids integer[], p_statement_ms bigint, p_lock_ms bigint,
                                          p_grace_ms bigint)
RETURNS TABLE (backend integer, action text, detail text)
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
#variable_conflict use_column
DECLARE
    v_now     timestamptz := clock_timestamp();
    v_grace   interval := make_interval(secs => p_grace_ms / 1000.0);
    v_path    text := 'search_path=mossbridge, oracle, public, pg_catalog';
    r         record;
BEGIN
    -- Statements and lock waits of the caller's network sessions past their budget.
    FOR r IN
        SELECT a.pid, a.usename, a.state, a.query_start, w.since
          FROM pg_stat_activity a
          LEFT JOIN (SELECT l.pid, min(l.waitstart) AS since FROM pg_locks l
                      WHERE NOT l.granted GROUP BY l.pid) w ON w.pid = a.pid
         WHERE a.pid = ANY (p_pids) AND a.backend_type = 'client backend'
           AND pg_has_role(a.usesysid, 'mossbridge_network', 'MEMBER')
    LOOP
        IF p_lock_ms > 0 AND r.since IS NOT NULL
           AND v_now - r.since > make_interval(secs => p_lock_ms / 1000.0) + v_grace THEN
            IF pg_cancel_backend(r.pid) THEN
                backend := r.pid; action := 'lock-wait'; detail := r.usename;
                RETURN NEXT;
            END IF;
        ELSIF p_statement_ms > 0 AND r.state = 'active'
              AND v_now - r.query_start > make_interval(secs => p_statement_ms / 1000.0) + 4 * v_grace THEN
            -- Still running three rounds after its cancel: the statement catches the cancel
            -- (a PL/pgSQL block can), so its session is ended.
            IF pg_terminate_backend(r.pid) THEN
                backend := r.pid; action := 'statement-ended'; detail := r.usename;
                RETURN NEXT;
            END IF;
        ELSIF p_statement_ms > 0 AND r.state = 'active'
              AND v_now - r.query_start > make_interval(secs => p_statement_ms / 1000.0) + v_grace THEN
            IF pg_cancel_backend(r.pid) THEN
                -- A statement that has waited for a lock all the while is told so.
                backend := r.pid; detail := r.usename;
                action := CASE WHEN p_lock_ms > 0 AND r.since IS NOT NULL
                                    AND v_now - r.since > make_interval(secs => p_lock_ms / 1000.0)
                               THEN 'lock-wait' ELSE 'statement' END;
                RETURN NEXT;
            END IF;
        END IF;
    END LOOP;

    -- Sessions of the caller whose locks keep a statement of another role waiting. A holder
    -- that itself waits for another role's session is held up by that one and left alone.
    IF p_lock_ms > 0 THEN
        FOR r IN
            SELECT DISTINCT b.pid, b.usename, wa.usename AS waiter
              FROM (SELECT l.pid, min(l.waitstart) AS since FROM pg_locks l
                     WHERE NOT l.granted GROUP BY l.pid) w
              JOIN pg_stat_activity wa ON wa.pid = w.pid
              CROSS JOIN LATERAL unnest(pg_blocking_pids(w.pid)) AS bp(pid)
              JOIN pg_stat_activity b ON b.pid = bp.pid
             WHERE v_now - w.since > make_interval(secs => p_lock_ms / 2000.0)
               AND b.pid = ANY (p_pids) AND b.backend_type = 'client backend'
               AND pg_has_role(b.usesysid, 'mossbridge_network', 'MEMBER')
               AND b.usesysid IS DISTINCT FROM wa.usesysid
               -- Left alone only while it waits for a session of another role; one that
               -- waits for its own network's sessions (or nobody) is the one holding up.
               AND NOT EXISTS (SELECT 1 FROM unnest(pg_blocking_pids(b.pid)) AS bb(pid)
                                 JOIN pg_stat_activity ba ON ba.pid = bb.pid
                                WHERE ba.usesysid IS DISTINCT FROM b.usesysid)
        LOOP
            IF pg_terminate_backend(r.pid) THEN
                backend := r.pid; action := 'blocking'; detail := r.usename || ' kept ' || coalesce(r.waiter, '?') || ' waiting';
                RETURN NEXT;
            END IF;
        END LOOP;
    END IF;

    -- Defaults a network role stored on itself: the next login of the role would take them.
    -- A role may store only what any user may set; what only a superuser may set (the
    -- logging an operator asked for) stays, and so does the role's own search path.
    FOR r IN
        SELECT s.setdatabase, d.datname, ro.rolname, c.name, c.entry
          FROM pg_db_role_setting s
          JOIN pg_roles ro ON ro.oid = s.setrole
          LEFT JOIN pg_database d ON d.oid = s.setdatabase
          CROSS JOIN LATERAL (SELECT e AS entry, split_part(e, '=', 1) AS name FROM unnest(s.setconfig) e) c
         WHERE ro.rolcanlogin AND NOT ro.rolsuper
           AND pg_has_role(ro.oid, 'mossbridge_network', 'MEMBER')
           AND NOT EXISTS (SELECT 1 FROM pg_settings p WHERE lower(p.name) = lower(c.name) AND p.context <> 'user')
           AND NOT (s.setdatabase = 0 AND c.entry = v_path)
           -- A stored role cannot be reset here (not in a function with its owner's rights);
           -- appserver's sessions start with their login role whatever it says.
           AND lower(c.name) <> 'role'
    LOOP
        BEGIN
            IF r.setdatabase = 0 THEN
                EXECUTE format('ALTER ROLE %I RESET %I', r.rolname, r.name);
                IF lower(r.name) = 'search_path' THEN
                    EXECUTE format('ALTER ROLE %I SET search_path = mossbridge, oracle, public, pg_catalog', r.rolname);
                END IF;
            ELSE
                EXECUTE format('ALTER ROLE %I IN DATABASE %I RESET %I', r.rolname, r.datname, r.name);
            END IF;
            backend := NULL; action := 'defaults';
            detail := r.rolname || coalesce(' in ' || r.datname, '') || ': ' || r.entry;
        EXCEPTION WHEN OTHERS THEN
            -- Reported, and the rest is done: one entry that cannot be reset stops nothing.
            backend := NULL; action := 'defaults-failed';
            detail := r.rolname || coalesce(' in ' || r.datname, '') || ': ' || r.entry || ': ' || SQLERRM;
        END;
        RETURN NEXT;
    END LOOP;
END
$$;
ALTER FUNCTION mossbridge.watch_sessions(integer[], bigint, bigint, bigint) OWNER TO mossbridge_watchdog;
REVOKE ALL ON FUNCTION mossbridge.watch_sessions(integer[], bigint, bigint, bigint) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION mossbridge.watch_sessions(integer[], bigint, bigint, bigint) TO mossbridge_app;
