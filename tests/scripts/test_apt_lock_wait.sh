#!/usr/bin/env bash
# The set-up waits while another run of the package manager holds its lock, says so, and gives
# up with a clear word only after its time. Needs root (it takes the package manager's lock).
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: taking the package manager's lock needs root"
    exit 77
fi

fail() { echo "FAIL: $*"; exit 1; }
out=$(mktemp)
holder_pid=
cleanup() { [ -n "$holder_pid" ] && kill "$holder_pid" 2>/dev/null; rm -f "$out" "$out.ready"; }
trap cleanup EXIT

# Holds the dpkg front-end lock the way apt does (fcntl) for $1 seconds, or until killed.
hold_lock() {
    rm -f "$out.ready"
    python3 -c '
import fcntl, os, sys, time
fd = os.open("/var/lib/dpkg/lock-frontend", os.O_RDWR | os.O_CREAT, 0o640)
fcntl.lockf(fd, fcntl.LOCK_EX)
open(sys.argv[2], "w").close()
time.sleep(float(sys.argv[1]))' "$1" "$out.ready" &
    holder_pid=$!
    for _ in $(seq 1 600); do
        [ -e "$out.ready" ] && return 0
        sleep 0.05
    done
    fail "the lock holder did not take the lock"
}

# 1. Another run holds the lock for a while: the call waits, says so once, and then runs.
hold_lock 4
start=$SECONDS
FK_APT_LOCK_WAIT=120 "$top/scripts/apt-get-waiting" -f install -y -qq >"$out" 2>&1
status=$?
took=$((SECONDS - start))
cat "$out"
[ $status -eq 0 ] || fail "apt-get did not run once the lock was free (status $status)"
grep -q "waiting for it" "$out" || fail "nothing said that it waits"
[ "$(grep -c 'waiting for it' "$out")" -eq 1 ] || fail "the wait was said more than once"
[ $took -ge 2 ] || fail "it did not wait for the lock ($took s)"
wait "$holder_pid" 2>/dev/null
holder_pid=

# 2. The lock stays held: after its time the call fails with a clear word.
hold_lock 600
start=$SECONDS
FK_APT_LOCK_WAIT=3 "$top/scripts/apt-get-waiting" -f install -y -qq >"$out" 2>&1
status=$?
took=$((SECONDS - start))
cat "$out"
[ $status -ne 0 ] || fail "it went on although the lock stayed held"
grep -q "still holds its lock after 3 s" "$out" || fail "the failure does not say why"
[ $took -ge 3 ] && [ $took -lt 60 ] || fail "it gave up after $took s instead of about 3 s"
echo "PASS"
