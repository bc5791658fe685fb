#!/usr/bin/env bash
# Redraws the icon: builds korvani-iconmaker, writes resources/icons/korvani-<N>.png and assembles
# resources/korvani.ico from them. Commit all seven files after a change to the artwork.
#   tools/make-icon.sh       (in the Linux build of tools/lib.sh; configured here when it is new)
#
# The ICO holds the 256-pixel image as PNG and the other five as 32-bit bitmaps with AND masks,
# largest first; icotool writes exactly that from this argument order.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=tools/lib.sh
source tools/lib.sh

korvani_need test icotool
korvani_configure
cmake --build "$korvani_build_dir" --target korvani-iconmaker

icons=resources/icons
mkdir -p "$icons"
QT_QPA_PLATFORM=offscreen "$korvani_build_dir/bin/korvani-iconmaker" "$icons"

icotool -c -o resources/korvani.ico --raw="$icons/korvani-256.png" -b 32 \
    "$icons/korvani-128.png" "$icons/korvani-64.png" "$icons/korvani-48.png" \
    "$icons/korvani-32.png" "$icons/korvani-16.png"
echo "resources/korvani.ico and $icons/korvani-<N>.png written"
