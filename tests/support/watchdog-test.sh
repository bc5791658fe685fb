#!/usr/bin/env bash
# Runs the watchdog's probe with a limit of 1 s and checks that the watchdog ends it at once as
# failed, naming the test that hung, after the test before it has passed.
#
#   tests/support/watchdog-test.sh PROBE [LAUNCHER...]   (LAUNCHER: wine, for a Windows probe)
set -uo pipefail

probe=$1
shift
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT

# The outer limit only keeps a broken watchdog from hanging this check; the watchdog's own is 1 s.
KORVANI_TEST_LIMIT=1 timeout 20 "$@" "$probe" >"$out" 2>"$err"
status=$?
failed=0
check() {
    echo "FAIL: $*"
    echo "--- standard output"; cat "$out"
    echo "--- standard error"; cat "$err"
    failed=1
}
if [ "$status" -eq 124 ] && ! grep -q '^watchdog: ' "$err"; then
    check "the probe was still running after 20 s: the watchdog did not end it"
elif [ "$status" -ne 124 ]; then
    check "the probe ended with $status, not with the watchdog's 124"
fi
grep -q '^\[       OK \] Probe\.passes' "$out" || check "the test before the hang did not pass"
grep -q '^watchdog: Probe\.hangs is still running after 1 s' "$err" ||
    check "standard error does not name Probe.hangs"
exit "$failed"
