#!/usr/bin/env bash
# check-lintian.sh WORK
# Runs lintian on the one .deb that check-deb.sh built into WORK and fails on any error it
# reports; its warnings and notes are shown. Exits 77 (skipped) only when lintian is not
# installed.
set -euo pipefail
work=$1

if ! command -v lintian >/dev/null 2>&1; then
    echo "skipped: lintian is not installed (tools/install-deps.sh test installs it)"
    exit 77
fi
mapfile -t debs < <(find "$work" -maxdepth 1 -name '*.deb')
if [ ${#debs[@]} -ne 1 ]; then
    echo "FAIL: want one .deb in $work, found ${#debs[@]}"
    exit 1
fi
# Lintian's own exit code is its verdict; the tag list tells what it found.
status=0
lintian --fail-on error --display-info --pedantic "${debs[0]}" || status=$?
[ "$status" -eq 0 ] || echo "FAIL: lintian reports errors on ${debs[0]##*/}"
exit $status
