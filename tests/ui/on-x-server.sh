#!/usr/bin/env bash
# Runs a test program on an X server of its own (Xvfb through xvfb-run, on a free display), with
# the Openbox window manager managing its windows as a desktop's would.
#   on-x-server.sh XPINGER PROGRAM [ARGUMENT...]
# XPINGER (ui_xpinger) tells when the window manager is up. Exits with 77 when xvfb-run or
# openbox is missing (tools/install-deps.sh test installs them): skipped in a ctest run by hand,
# failed under ./test.sh and CI.
set -euo pipefail
for tool in xvfb-run openbox; do
    if ! command -v "$tool" >/dev/null; then
        echo "skipped: $tool is missing (tools/install-deps.sh test)"
        exit 77
    fi
done
if [ "${1:-}" = --inside ]; then
    shift
    pinger=$1
    shift
    # No settings of the user's: the window manager's own defaults, the same everywhere.
    config=$(mktemp -d)
    trap 'kill "$wm" 2>/dev/null || true; wait "$wm" 2>/dev/null || true; rm -rf "$config"' EXIT
    XDG_CONFIG_HOME=$config XDG_CACHE_HOME=$config openbox --sm-disable >/dev/null 2>&1 &
    wm=$!
    "$pinger" 0 wm
    "$@"
    exit
fi
exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bash "$0" --inside "$@"
