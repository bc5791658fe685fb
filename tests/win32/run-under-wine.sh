#!/usr/bin/env bash
# Runs the native window's test program under Wine, on an X server of its own unless DISPLAY
# names one, in a fresh copy of a prefix made once per build folder.
#
#   tests/win32/run-under-wine.sh PROGRAM.exe [ARGUMENTS...]
#
# Exits with 77 (skipped) when Wine or Xvfb is missing: tools/install-deps.sh test installs them.
set -euo pipefail

program=$1
shift
# shellcheck source=tools/wine-env.sh
source "$(dirname "$0")/../../tools/wine-env.sh"
korvani_wine_check

build_dir=$(cd "$(dirname "$program")/.." && pwd)
korvani_wine_prefix "$build_dir/wine-template" "$build_dir/win32-tests-prefix"
trap korvani_wine_stop EXIT
if [ -z "${DISPLAY:-}" ]; then
    korvani_xvfb_start 1280x1024
fi
korvani_wine "$program" "$@"
