#!/usr/bin/env bash
# run-validator.sh PROGRAM ARG...
# Runs a validator on the project's metadata; exits 77, which ctest counts as skipped, only when
# the validator is not installed, so that a missing tool never looks like a passing check.
set -euo pipefail
program=$1
shift
if ! command -v "$program" >/dev/null 2>&1; then
    echo "skipped: $program is not installed (tools/install-deps.sh test installs it)"
    exit 77
fi
exec "$program" "$@"
