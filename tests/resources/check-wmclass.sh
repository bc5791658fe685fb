#!/usr/bin/env bash
# check-wmclass.sh PROGRAM DESKTOP-ENTRY
# Starts PROGRAM on an X server of its own and fails unless the class in its window's WM_CLASS
# is the desktop entry's StartupWMClass, by which docks and task bars link the window to the
# entry's name and icon.
# Exits 77 (skipped) only when Xvfb, xdotool or xprop is not installed.
set -euo pipefail
program=$1 entry=$2

for tool in Xvfb xdotool xprop; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "skipped: $tool is not installed (tools/install-deps.sh test installs it)"
        exit 77
    fi
done

fail() {
    echo "FAIL: $*"
    exit 1
}

wanted=$(sed -n 's/^StartupWMClass=//p' "$entry")
[ -n "$wanted" ] || fail "$entry has no StartupWMClass"

work=$(mktemp -d)
display_pid='' program_pid=''
cleanup() {
    [ -n "$program_pid" ] && kill -KILL "$program_pid" 2>/dev/null
    [ -n "$display_pid" ] && kill "$display_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 9 -nolisten tcp -screen 0 1024x768x24 9>"$work/display" 2>"$work/xvfb.log" &
display_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    kill -0 "$display_pid" 2>/dev/null || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb named no display within 10 s"
DISPLAY=:$(cat "$work/display")
export DISPLAY

# As a menu starts it: the command from Exec, so the instance name is the program's own.
env -u QT_QPA_PLATFORM "$program" >"$work/program.log" 2>&1 &
program_pid=$!
window=''
for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --name '^Korvani$' 2>/dev/null | head -n 1) || true
    [ -n "$window" ] && break
    kill -0 "$program_pid" 2>/dev/null || fail "the program ended: $(cat "$work/program.log")"
    sleep 0.1
done
[ -n "$window" ] || fail "no window \"Korvani\" within 10 s"

# WM_CLASS(STRING) = "instance", "class"
wm_class=$(xprop -id "$window" WM_CLASS)
class=$(sed -n 's/^WM_CLASS(STRING) = "[^"]*", "\([^"]*\)"$/\1/p' <<<"$wm_class")
[ "$class" = "$wanted" ] || fail "the window's class is '$class' ($wm_class), StartupWMClass is '$wanted'"
echo "PASS: WM_CLASS $wm_class matches StartupWMClass=$wanted"
