#!/usr/bin/env bash
# Installs Korvani silently under Wine, checks the files, the Start Menu entry and the uninstall
# entry, starts the installed program and closes it, then uninstalls silently and checks that
# nothing is left.
#
#   installer/test-installer.sh SETUP DRIVER SHIPPED
#
# SETUP is korvani-VERSION-setup.exe, DRIVER korvani-drive.exe, SHIPPED the korvani.exe the setup
# was built with. WINEPREFIX must name a fresh prefix and DISPLAY an X server: tools/cross-test.sh
# (stage installer) prepares both.
set -euo pipefail

if [ $# -ne 3 ] || [ -z "${WINEPREFIX:-}" ]; then
    echo "usage: WINEPREFIX=... $0 SETUP DRIVER SHIPPED" >&2
    exit 64
fi
setup=$1
driver=$2
shipped=$3
source "$(dirname "$0")/../tools/wine-env.sh"

version=$(basename "$setup" | sed -n 's/^korvani-\(.*\)-setup\.exe$/\1/p')
folder="$WINEPREFIX/drive_c/Program Files/Korvani"
shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Korvani.lnk"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Korvani'
program='C:\Program Files\Korvani\korvani.exe'
uninstaller='C:\Program Files\Korvani\uninstall.exe'

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# The value $1 of the uninstall entry as reg.exe shows it; fails when there is no such entry.
entry_value() {
    korvani_wine reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' |
        sed -n "s/^ *$1 *REG_[A-Z_]* *//p"
}

entry_exists() {
    korvani_wine reg query "$key" >/dev/null 2>&1
}

echo "== silent install of $(basename "$setup")"
status=0
korvani_wine "$setup" /S || status=$?
[ "$status" -eq 0 ] || fail "the setup ended with $status"

cmp -s "$shipped" "$folder/korvani.exe" || fail "Program Files\\Korvani\\korvani.exe is not the program"
[ -f "$folder/uninstall.exe" ] || fail "no uninstall.exe"
if [ -f "$shortcut" ]; then
    # The link holds its target's path as a string.
    grep -aqF 'Korvani\korvani.exe' "$shortcut" || fail "the Start Menu entry does not point at korvani.exe"
else
    fail "no Start Menu entry Korvani"
fi

declare -A expected=(
    [DisplayName]="Korvani"
    [DisplayVersion]="$version"
    [Publisher]="The Korvani authors"
    [DisplayIcon]="$program,0"
    [UninstallString]="\"$uninstaller\""
    [QuietUninstallString]="\"$uninstaller\" /S"
)
for name in DisplayName DisplayVersion Publisher DisplayIcon UninstallString QuietUninstallString; do
    value=$(entry_value "$name")
    [ "$value" = "${expected[$name]}" ] ||
        fail "uninstall entry $name is '$value', expected '${expected[$name]}'"
done

echo "== the installed program starts and closes"
korvani_wine "$driver" close "$program" || fail "the installed korvani.exe"

echo "== silent uninstall"
status=0
korvani_wine "$uninstaller" /S || status=$?
[ "$status" -eq 0 ] || fail "the uninstaller ended with $status"
# The uninstaller copies itself elsewhere and hands over to the copy, so its exit says nothing:
# wait for what it leaves behind instead.
gone() { [ ! -e "$folder" ] && [ ! -e "$shortcut" ] && ! entry_exists; }
for ((tries = 0; tries < 300; tries++)); do
    gone && break
    sleep 0.1
done
[ ! -e "$folder" ] || fail "Program Files\\Korvani is still there: $(ls -A "$folder" | tr '\n' ' ')"
[ ! -e "$shortcut" ] || fail "the Start Menu entry is still there"
if entry_exists; then
    fail "the uninstall entry is still there"
fi

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) of the setup failed"
    exit 1
fi
echo "The setup installs, starts and uninstalls cleanly"
