#!/usr/bin/env bash
# Takes a screenshot of each of Korvani's windows as it looks after start-up: the Qt window on an
# X server of its own and the native window under Wine, at 96 dpi and at 144 dpi (a display
# scale of 150 %), each cropped to the window.
#
#   tools/screenshots.sh [OUT_DIR]      (default: docs/screenshots/, writing qt.png, win32.png
#                                        and win32-144dpi.png)
#
# The Qt window comes from the Linux build ($KORVANI_BUILD_DIR, default build/), the native one
# from the cross build ($KORVANI_CROSS_DIR, default build/mingw/); both are built when missing.
# Needs ImageMagick's import and xwininfo: tools/install-deps.sh docs.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/wine-env.sh

out=$(realpath -m "${1:-docs/screenshots}")
build=${KORVANI_BUILD_DIR:-build}
cross=${KORVANI_CROSS_DIR:-$build/mingw}

for tool in import xwininfo Xvfb; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (tools/install-deps.sh docs)" >&2; exit 1; }
done
korvani_wine_check
if [ ! -x "$build/bin/korvani" ]; then
    if [ "$build" = build ]; then
        cmake --preset dev >/dev/null
    fi
    cmake --build "$build" --target korvani
fi
if [ -f "$cross/CMakeCache.txt" ]; then
    cmake --build "$cross" --target korvani korvani-drive
else
    tools/cross-test.sh "$cross" build
fi
bin=$(realpath "$cross/bin")
mkdir -p "$out"

# The id of the first X window larger than 100 x 100 whose name matches the pattern $1, or
# nothing; toolkits keep small helper windows of the same name.
window_id() {
    xwininfo -root -tree 2>/dev/null | awk -v pattern="$1" '
        $0 ~ pattern {
            for (i = 1; i <= NF; i++) {
                if (split($i, size, /[x+]/) >= 2 && size[1] > 100 && size[2] > 100) {
                    print $1
                    exit
                }
            }
        }'
}

# Waits until such a window exists and prints its id.
wait_for_window() {
    local id tries
    for ((tries = 0; tries < 200; tries++)); do
        id=$(window_id "$1")
        if [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        sleep 0.05
    done
    echo "no window matching $1 came up" >&2
    return 1
}

qt_pid=
cleanup() {
    [ -z "$qt_pid" ] || kill "$qt_pid" 2>/dev/null || true
    korvani_wine_stop
}
trap cleanup EXIT

echo "== the Qt window"
korvani_xvfb_start 1024x768
QT_QPA_PLATFORM=xcb "$build/bin/korvani" &
qt_pid=$!
id=$(wait_for_window '"Korvani"')
sleep 1 # the first paint
import -window "$id" "$out/qt.png"
kill "$qt_pid"
wait "$qt_pid" 2>/dev/null || true
qt_pid=
korvani_wine_stop

# The native window under Wine at \$1 dpi, into the file \$2.
win32_screenshot() {
    local dpi=$1 file=$2 word left top right bottom desktop
    echo "== the Win32 window under Wine at $dpi dpi"
    korvani_wine_prefix "$cross/wine-template" "$cross/wine-screenshots-$dpi"
    korvani_wine_dpi "$dpi"
    korvani_xvfb_start 1280x1024
    coproc DRIVER {
        cd "$WINEPREFIX/drive_c" && korvani_wine "$bin/korvani-drive.exe" show "$bin/korvani.exe"
    }
    read -r word left top right bottom <&"${DRIVER[0]}"
    bottom=${bottom%$'\r'}
    if [ "$word" != window ]; then
        echo "the driver did not show the window" >&2
        exit 1
    fi
    desktop=$(wait_for_window 'Wine desktop')
    sleep 1 # the first paint
    import -window "$desktop" -crop "$((right - left))x$((bottom - top))+$left+$top" +repage \
        "$file"
    echo >&"${DRIVER[1]}"
    wait "$DRIVER_PID" || { echo "the window did not close with exit code 0" >&2; exit 1; }
    korvani_wine_stop
}

win32_screenshot 96 "$out/win32.png"
win32_screenshot 144 "$out/win32-144dpi.png"

identify "$out/qt.png" "$out/win32.png" "$out/win32-144dpi.png"
