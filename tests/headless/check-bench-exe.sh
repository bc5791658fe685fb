#!/usr/bin/env bash
# End-to-end runs of korvani-bench.exe under Wine: its outputs, messages and exit codes, with
# every kind of line break, an umlaut in the folder's name and a path in Windows form.
#
#   tests/headless/check-bench-exe.sh KORVANI_BENCH_EXE WORK_DIR
#
# WINEPREFIX names the prefix to run in and DISPLAY its X server (tools/cross-test.sh's bench
# stage sets both). WORK_DIR is made afresh and removed at the end. Exits with 1 when a check
# fails, with 77 when Wine is missing.
set -euo pipefail

exe=$(realpath "$1")
root=$(realpath -m "$2")
# shellcheck source=tools/wine-env.sh
source "$(dirname "$0")/../../tools/wine-env.sh"
korvani_wine_check

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# One run of korvani-bench.exe in the folder $work; sets $status and $message (standard error
# without the CR that Windows puts before each LF).
bench() {
    local stderr_file="$work/stderr"
    status=0
    (cd "$work" && korvani_wine "$exe" "$@") 2>"$stderr_file" || status=$?
    message=$(tr -d '\r' <"$stderr_file")
}

# An umlaut in the folder's name: the arguments reach the program as UTF-16.
work="$root/Prüfung"
rm -rf "$root"
mkdir -p "$work"
trap 'rm -rf "$root"' EXIT
# Every kind of line break, a last line without one, and umlauts that are bytes like any other.
printf 'Erste Zeile\r\nein MUSTER hier\nletzte\rmuster\n\xC3\xA4 Muster \xC3\xB6' \
    >"$work/liste.txt"
cp "$work/liste.txt" "$work/original"

bench Muster liste.txt
[ "$status" -eq 0 ] || fail "ignoring case: exit code $status, expected 0 ($message)"
printf 'Erste Zeile\r\nletzte\r\n' >"$work/expected"
cmp -s "$work/expected" "$work/liste.txt2" ||
    fail "ignoring case: liste.txt2 holds $(od -An -c "$work/liste.txt2")"
cmp -s "$work/original" "$work/liste.txt" || fail "liste.txt was changed"

bench --match-case Muster liste.txt
[ "$status" -eq 0 ] || fail "matching case: exit code $status, expected 0 ($message)"
printf 'Erste Zeile\r\nein MUSTER hier\r\nletzte\r\nmuster\r\n' >"$work/expected"
cmp -s "$work/expected" "$work/liste.txt2" ||
    fail "matching case: liste.txt2 holds $(od -An -c "$work/liste.txt2")"

# The whole path given in Windows form, with the umlaut of its folder.
windows_path="Z:${work//\//\\}\\liste.txt"
rm -f "$work/liste.txt2"
bench Muster "$windows_path"
[ "$status" -eq 0 ] || fail "full path with an umlaut: exit code $status ($message)"
[ -f "$work/liste.txt2" ] || fail "full path with an umlaut: no liste.txt2"

bench Muster fehlt.txt
[ "$status" -eq 1 ] || fail "missing file: exit code $status, expected 1"
[ "$message" = "Konnte die Datei (fehlt.txt) nicht finden." ] ||
    fail "missing file: message '$message'"

rm -f "$work/liste.txt2"
mkdir "$work/liste.txt2"
bench Muster liste.txt
[ "$status" -eq 2 ] || fail "folder in the way: exit code $status, expected 2"
[ "$message" = "Konnte die Datei (liste.txt) nicht speichern." ] ||
    fail "folder in the way: message '$message'"

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) of korvani-bench.exe failed"
    exit 1
fi
echo "korvani-bench.exe: every check passed"
