#!/usr/bin/env bash
# Builds the engine, its tests and korvani-bench for 64-bit Windows with mingw-w64, runs the tests
# and an end-to-end run of korvani-bench.exe under Wine, and checks the resources of the .exe.
#
#   tools/cross-test.sh [BUILD_DIR]      (default: build-mingw/ in the project folder)
#
# The Wine prefix lives inside BUILD_DIR; its first start takes a few seconds. Exits with 77
# (skipped) when the cross compiler, Wine, wrestool or python3 is missing: tools/install-deps.sh
# test installs them.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$source_dir/build-mingw}
cmake=${CMAKE_COMMAND:-cmake}
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

for tool in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-windres wrestool python3; do
    if ! command -v "$tool" >/dev/null; then
        echo "skipped: $tool is missing (tools/install-deps.sh test)"
        exit 77
    fi
done
if [ ! -x "$wine" ]; then
    echo "skipped: $wine is missing (tools/install-deps.sh test)"
    exit 77
fi

generator=()
if command -v ninja >/dev/null; then
    generator=(-G Ninja)
fi
"$cmake" -S "$source_dir" -B "$build_dir" "${generator[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DKORVANI_BUILD_UI=OFF -DKORVANI_WERROR=ON >/dev/null
"$cmake" --build "$build_dir" --target removal_tests windows_tests korvani-bench

export WINEPREFIX="$build_dir/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# The server outlives the last program by a few seconds; wait for it so that nothing of this run
# is left behind holding the prefix.
trap '"$wineserver" -w || true' EXIT
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "Creating the Wine prefix $WINEPREFIX"
    "$wine" wineboot --init >/dev/null 2>&1
    "$wineserver" -w
fi

bin="$build_dir/bin"
for suite in removal_tests windows_tests; do
    echo "== $suite.exe under Wine"
    "$wine" "$bin/$suite.exe" --gtest_brief=1
done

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
    (cd "$work" && "$wine" "$bin/korvani-bench.exe" "$@") 2>"$stderr_file" || status=$?
    message=$(tr -d '\r' <"$stderr_file")
}

echo "== korvani-bench.exe end to end"
work="$build_dir/e2e"
rm -rf "$work"
mkdir -p "$work"
# Every kind of line break, a last line without one, and umlauts that are bytes like any other.
printf 'Erste Zeile\r\nein MUSTER hier\nletzte\rmuster\n\xC3\xA4 Muster \xC3\xB6' >"$work/liste.txt"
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

echo "== resources of korvani-bench.exe"
python3 "$source_dir/tests/windows/checkresources.py" "$bin/korvani-bench.exe" \
    "$source_dir/resources/korvani.ico" || fail "the resources differ"

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "All Windows checks passed"
