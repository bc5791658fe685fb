# shellcheck shell=bash
# Sourced by the scripts that run Windows programs under Wine (tools/cross-test.sh,
# tests/installer/check-setup.sh, bench/wine-bench.sh, tools/screenshots.sh). Not a program itself.
#
#   korvani_wine_check           exits with 77 (skipped) when Wine is missing
#   korvani_wine_prefix TEMPLATE DEST
#                                makes TEMPLATE once (wineboot, virtual desktop, fonts) and copies
#                                it to DEST, a fresh prefix that WINEPREFIX then names
#   korvani_wine_dpi DPI         sets the display resolution of that prefix (96 unless set), for
#                                the programs Wine starts in it from then on
#   korvani_xvfb_start [WxH]     starts an X server of its own and exports DISPLAY
#   korvani_wine_stop            ends the Wine server of the prefix and the X server
#
# A prefix takes about 8 s to make but 0.5 s to copy, so each build makes one and every run gets
# a copy that it may spoil. Wine's windows go onto one virtual desktop: without a window manager
# every top-level window that closes would otherwise wait about 2 s for one.

KORVANI_WINE=/usr/lib/wine/wine64
KORVANI_WINESERVER=/usr/lib/wine/wineserver
KORVANI_WINE_FONTS=/usr/share/wine/fonts
KORVANI_XVFB_PID=

export WINEDEBUG=-all
# No Mono or Gecko installer at the first start, and no menu entries or file associations on the
# host from what the tests install.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

korvani_wine_check() {
    local tool
    if [ ! -x "$KORVANI_WINE" ] || [ ! -x "$KORVANI_WINESERVER" ]; then
        echo "skipped: Wine is missing (tools/install-deps.sh test)"
        exit 77
    fi
    for tool in Xvfb flock; do
        if ! command -v "$tool" >/dev/null; then
            echo "skipped: $tool is missing (tools/install-deps.sh test)"
            exit 77
        fi
    done
}

korvani_wine() {
    "$KORVANI_WINE" "$@"
}

# Makes the template in $1 unless it is complete; several runs may ask for it at once.
korvani_wine_template() {
    local template
    template=$(realpath -m "$1")
    mkdir -p "$(dirname "$template")"
    (
        flock 9
        [ -f "$template/.complete" ] && exit 0
        rm -rf "$template"
        echo "Making the Wine prefix template $template"
        # shellcheck disable=SC2030 # the template's prefix is this subshell's alone
        export WINEPREFIX=$template
        if ! "$KORVANI_WINE" wineboot --init >/dev/null 2>&1; then
            echo "wineboot --init failed for $template" >&2
            exit 1
        fi
        "$KORVANI_WINE" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f \
            >/dev/null 2>&1
        "$KORVANI_WINE" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 \
            /f >/dev/null 2>&1
        "$KORVANI_WINESERVER" -w
        # Debian's Wine does not look in its own font folder, so dialogs would have no font.
        if [ -d "$KORVANI_WINE_FONTS" ]; then
            cp "$KORVANI_WINE_FONTS"/* "$template/drive_c/windows/Fonts/" || exit 1
        fi
        touch "$template/.complete"
    ) 9>"$template.lock"
}

korvani_wine_prefix() {
    local template prefix
    template=$(realpath -m "$1")
    prefix=$(realpath -m "$2")
    korvani_wine_template "$template" || return 1
    rm -rf "$prefix"
    cp -a "$template" "$prefix"
    rm -f "$prefix/.complete"
    # shellcheck disable=SC2031 # the template's subshell set a prefix of its own, not this one
    export WINEPREFIX=$prefix
}

korvani_wine_dpi() {
    "$KORVANI_WINE" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f \
        >/dev/null 2>&1
}

korvani_xvfb_start() {
    local size=${1:-1280x1024} display_file
    display_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$display_file" 2>/dev/null &
    KORVANI_XVFB_PID=$!
    local tries
    for ((tries = 0; tries < 200; tries++)); do
        [ -s "$display_file" ] && break
        sleep 0.05
    done
    if [ ! -s "$display_file" ]; then
        rm -f "$display_file"
        echo "Xvfb did not start" >&2
        return 1
    fi
    DISPLAY=:$(head -n1 "$display_file")
    export DISPLAY
    rm -f "$display_file"
}

korvani_wine_stop() {
    if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
        "$KORVANI_WINESERVER" -k 2>/dev/null || true
        "$KORVANI_WINESERVER" -w 2>/dev/null || true
    fi
    if [ -n "$KORVANI_XVFB_PID" ]; then
        kill "$KORVANI_XVFB_PID" 2>/dev/null || true
        wait "$KORVANI_XVFB_PID" 2>/dev/null || true
        KORVANI_XVFB_PID=
    fi
}
