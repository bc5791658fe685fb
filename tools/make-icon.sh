#!/usr/bin/env bash
# Redraws the icon: builds korvani-iconmaker, writes resources/icons/korvani-<N>.png and assembles
# resources/korvani.ico from them. Commit all seven files after a change to the artwork.
#   tools/make-icon.sh [BUILD-FOLDER]   (default build/; configured here when it is new)
#
# The ICO holds the 256-pixel image as PNG and the other five as 32-bit bitmaps with AND masks,
# largest first; icotool writes exactly that from this argument order.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
command -v icotool >/dev/null || { echo "make-icon.sh: icotool missing (apt-get install icoutils)" >&2; exit 1; }
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target korvani-iconmaker

icons=resources/icons
mkdir -p "$icons"
QT_QPA_PLATFORM=offscreen "$build/bin/korvani-iconmaker" "$icons"

icotool -c -o resources/korvani.ico --raw="$icons/korvani-256.png" -b 32 \
    "$icons/korvani-128.png" "$icons/korvani-64.png" "$icons/korvani-48.png" \
    "$icons/korvani-32.png" "$icons/korvani-16.png"
echo "resources/korvani.ico and $icons/korvani-<N>.png written"
