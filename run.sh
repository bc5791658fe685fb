#!/usr/bin/env bash
# Installs what is missing, builds into build/ and starts Korvani.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh run
# A first configure leaves the tests out, which need more packages than the program does; ./test.sh
# turns them on. A configured build folder is kept as it is: ninja reconfigures when it must.
if [ ! -f build/build.ninja ]; then
    cmake --preset dev -DKORVANI_BUILD_TESTS=OFF --no-warn-unused-cli
fi
cmake --build --preset dev --target korvani
exec build/bin/korvani "$@"
