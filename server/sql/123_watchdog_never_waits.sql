-- Runs as the installer (a superuser): the function belongs to mossbridge_watchdog.
--
-- The watchdog's round must never wait on anything a network session can lock: a session
-- that changes its role's stored defaults in an open transaction (ALTER ROLE ... SET and
-- then a long statement) holds that row of pg_db_role_setting, and the reset of it would
-- wait for the session's transaction with no end, while no budget is kept for anyone. Each
-- lock the round asks for is given up after a moment instead: the entry that could not be
-- reset is reported and tried again next round, and the rest of the round (the other
-- entries, and the cancels and ends of the next rounds) goes on.
ALTER FUNCTION mossbridge.watch_sessions(integer[], bigint, bigint, bigint) SET lock_timeout = '50ms';
