#!/usr/bin/env bash
# Installs what is missing, builds the program into build/ and makes its Debian package there,
# build/korvani_VERSION_ARCH.deb, with the desktop entry, icons, metainfo and manual page.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh package
# As ./run.sh does it: a first configure without the tests, a configured build folder as it is.
if [ ! -f build/build.ninja ]; then
    cmake --preset dev -DKORVANI_BUILD_TESTS=OFF --no-warn-unused-cli
fi
cmake --build --preset dev --target korvani
cd build
cpack -G DEB
