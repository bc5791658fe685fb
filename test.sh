#!/usr/bin/env bash
# Installs what is missing, builds everything into build/ and runs every test. Every tool is
# there now, so a test that finds one missing fails here instead of being skipped.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh test
cmake --preset dev -DKORVANI_TESTS_MUST_RUN=ON -DKORVANI_BUILD_TESTS=ON
cmake --build --preset dev
ctest --preset dev
