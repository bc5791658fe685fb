#!/usr/bin/env bash
# watchdog_test.sh CHILD
# Runs CHILD (watchdogchild.cpp) and passes when QtTest's watchdog ended it as failed within
# seconds and named the function that hung.
set -uo pipefail
child=$1
start=$SECONDS
output=$(timeout 40 "$child" 2>&1)
status=$?
echo "$output" | grep -v '^#\|^\[\|^Thread\|^[0-9]' # the stack dump is of no use here
took=$((SECONDS - start))
if [ "$status" -eq 0 ] || [ "$status" -eq 124 ]; then
    echo "FAIL: the hanging test ended with exit code $status after $took s"
    exit 1
fi
if ! grep -Eq '^QFATAL +: WatchdogChild::hangs\(\) Test function timed out' <<<"$output"; then
    echo "FAIL: the watchdog did not name WatchdogChild::hangs()"
    exit 1
fi
echo "the watchdog ended the hanging test after $took s with exit code $status and named it"
