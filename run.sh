#!/usr/bin/env bash
# Installs what is missing, builds into build/ and starts Korvani.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh run
cmake --preset dev
cmake --build --preset dev --target korvani
exec build/bin/korvani "$@"
