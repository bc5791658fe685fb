#!/usr/bin/env bash
# Runs atspi_test.py with a Python that has the AT-SPI client library's GObject bindings:
# Debian's own, which need not be the first python3 on PATH (a developer's pyenv has none).
#   atspi_test.sh CHILD [--late-reader]
# Exits with 77 when no such Python is there (tools/install-deps.sh test installs it): skipped in a
# ctest run by hand, failed under ./test.sh and CI.
set -euo pipefail
here=$(dirname "$0")
for python in /usr/bin/python3 python3; do
    if command -v "$python" >/dev/null &&
        "$python" -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null; then
        exec "$python" "$here/atspi_test.py" "$@"
    fi
done
echo "skipped: no Python with the AT-SPI bindings (tools/install-deps.sh test)"
exit 77
