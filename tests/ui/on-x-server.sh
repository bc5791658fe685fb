#!/usr/bin/env bash
# Runs a test program on an X server of its own (Xvfb through xvfb-run, on a free display).
#   on-x-server.sh PROGRAM [ARGUMENT...]
# Exits with 77 when xvfb-run is missing (tools/install-deps.sh test installs it): skipped in a
# ctest run by hand, failed under ./test.sh and CI.
set -euo pipefail
if ! command -v xvfb-run >/dev/null; then
    echo "skipped: xvfb-run is missing (tools/install-deps.sh test)"
    exit 77
fi
exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$@"
