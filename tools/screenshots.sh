#!/usr/bin/env bash
# Takes a screenshot of each of Korvani's windows as it looks after start-up: the Qt window on an
# X server of its own and the native window under Wine, at 96 dpi, at 144 dpi (a display scale
# of 150 %) and at 96 dpi with the system's fonts at 24 pixels (text at 200 %, as "Make text
# bigger" sets it), each cropped to the window.
#
#   tools/screenshots.sh [OUT_DIR]      (default: docs/screenshots/, writing qt.png, win32.png,
#                                        win32-144dpi.png and win32-text200.png)
#
# The Qt window comes from the Linux build, built there when missing, the native one from the
# cross build, brought up to date first (both as tools/lib.sh names them). Needs ImageMagick's
# import and xwininfo: tools/install-deps.sh docs.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=tools/lib.sh
source tools/lib.sh
# shellcheck source=tools/wine-env.sh
source tools/wine-env.sh

out=$(realpath -m "${1:-docs/screenshots}")
cross=$korvani_cross_dir

korvani_need docs import xwininfo identify
korvani_wine_check
korvani_build korvani
korvani_cross_build korvani korvani-drive
bin=$cross/bin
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
QT_QPA_PLATFORM=xcb "$korvani_build_dir/bin/korvani" &
qt_pid=$!
id=$(wait_for_window '"Korvani"')
sleep 1 # the first paint
import -window "$id" "$out/qt.png"
kill "$qt_pid"
wait "$qt_pid" 2>/dev/null || true
qt_pid=
korvani_wine_stop

# Sets the fonts of title bars, menus, status bars and messages of the prefix to \$1 pixels, as
# "Make text bigger" does; the face and the rest of each font stay. Each value is a LOGFONTW,
# whose first four bytes are its height, little-endian.
wine_text_size() {
    local name value height
    height=$(printf '%08X' $((0x100000000 - $1)))
    height=${height:6:2}${height:4:2}${height:2:2}${height:0:2}
    for name in CaptionFont SmCaptionFont MenuFont StatusFont MessageFont; do
        value=$(korvani_wine reg query 'HKCU\Control Panel\Desktop\WindowMetrics' /v "$name" |
            tr -d '\r' | sed -n "s/^ *$name *REG_BINARY *//p")
        [ -n "$value" ] || { echo "the prefix has no $name" >&2; exit 1; }
        korvani_wine reg add 'HKCU\Control Panel\Desktop\WindowMetrics' /v "$name" \
            /t REG_BINARY /d "$height${value:8}" /f >/dev/null
    done
}

# The native window under Wine at \$1 dpi, into the file \$2; with \$3, its fonts at \$3 pixels.
win32_screenshot() {
    local dpi=$1 file=$2 text=${3:-} word left top right bottom desktop
    echo "== the Win32 window under Wine at $dpi dpi${text:+, text at $text px}"
    korvani_wine_prefix "$cross/wine-template" "$cross/wine-screenshots-$dpi$text"
    korvani_wine_dpi "$dpi"
    if [ -n "$text" ]; then
        wine_text_size "$text"
    fi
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
win32_screenshot 96 "$out/win32-text200.png" 24

identify "$out/qt.png" "$out/win32.png" "$out/win32-144dpi.png" "$out/win32-text200.png"
