#!/usr/bin/env bash
# Builds the whole Windows tree with mingw-w64 and tests it under Wine on an X server of its own.
#
#   tools/cross-test.sh [BUILD_DIR [STAGE...]]   (default: build/mingw/ in the project folder, as
#                                                 in the mingw preset; every stage in this order)
#
# Stages, each on a fresh copy of one Wine prefix made per build (tools/wine-env.sh):
#   build      configure (the mingw preset) and build everything: korvani.exe, the test suites,
#              the out-of-process driver, korvani-bench.exe and the setup
#   suites     the in-process GoogleTest suites under Wine (win32_tests creates the real window),
#              the window's resolution cases again at 120, 144 and 192 dpi, and the test watchdog
#              ending a hung test program
#   e2e        win32_e2e_tests.exe driving the unchanged korvani.exe
#   bench      end-to-end runs of korvani-bench.exe: outputs, messages, exit codes
#   resources  the icon group, version information and manifest of both .exe files
#   installer  tests/installer/check-setup.sh: the setup script's requests, then silent installs for
#              all users and for one, updates, the running program, silent uninstalls, and one
#              run through the setup's pages
#   signing    tests/installer/check-signing.sh: korvani.exe, the setup and the uninstaller signed
#              with a throwaway certificate and verified with osslsigncode
#
# Exits with 77 (skipped) when the cross compiler, Wine, Xvfb, wrestool, makensis, python3,
# openssl or osslsigncode is missing: tools/install-deps.sh test installs them.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$source_dir/build/mingw}
shift || true
stages=("$@")
if [ ${#stages[@]} -eq 0 ]; then
    stages=(build suites e2e bench resources installer signing)
fi
cmake=${CMAKE_COMMAND:-cmake}
bin="$build_dir/bin"

# shellcheck source=tools/wine-env.sh
source "$source_dir/tools/wine-env.sh"

for tool in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-windres wrestool python3 makensis \
    openssl osslsigncode; do
    if ! command -v "$tool" >/dev/null; then
        echo "skipped: $tool is missing (tools/install-deps.sh test)"
        exit 77
    fi
done
korvani_wine_check

failures=0
skipped=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# The suites of the whole tree; win32_tests is the window's own.
suites=(text_tests removal_tests common_tests windows_tests win32_tests)

stage_build() {
    local generator=()
    if command -v ninja >/dev/null; then
        generator=(-G Ninja)
    fi
    if grep -q '"name": "mingw"' "$source_dir/CMakePresets.json"; then
        (cd "$source_dir" && "$cmake" --preset mingw -B "$build_dir" >/dev/null)
    else
        "$cmake" -S "$source_dir" -B "$build_dir" "${generator[@]}" \
            -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-w64-x86_64.cmake" \
            -DCMAKE_BUILD_TYPE=Release -DKORVANI_BUILD_UI=OFF -DKORVANI_WERROR=ON >/dev/null
    fi
    "$cmake" --build "$build_dir"
    # The template prefix is made once per build, here, so that the stages after it only copy.
    korvani_wine_template "$build_dir/wine-template"
}

# A fresh prefix and X server for one stage; both end with the stage or the script.
start_wine() {
    korvani_wine_stop
    korvani_wine_prefix "$build_dir/wine-template" "$build_dir/wine-$1"
    korvani_xvfb_start 1280x1024
    trap korvani_wine_stop EXIT
}

need() {
    local file
    for file in "$@"; do
        if [ ! -f "$file" ]; then
            fail "$file is missing: run the build stage first"
            return 1
        fi
    done
}

stage_suites() {
    start_wine suites
    korvani_wine_dpi 96
    local suite dpi
    for suite in "${suites[@]}"; do
        if [ "$suite" = win32_tests ] && ! window_in_tree; then
            continue
        fi
        need "$bin/$suite.exe" || continue
        echo "== $suite.exe under Wine"
        KORVANI_TEST_DPI=96 korvani_wine "$bin/$suite.exe" --gtest_brief=1 || fail "$suite.exe"
    done
    window_in_tree && need "$bin/win32_tests.exe" || return 0
    # The usual display scales of 125, 150 and 200 %, each in a prefix of its own set to it
    # before the suite starts; KORVANI_TEST_DPI tells the suite which one it must find.
    for dpi in 120 144 192; do
        start_wine "suites-$dpi"
        korvani_wine_dpi "$dpi"
        echo "== win32_tests.exe at $dpi dpi under Wine"
        KORVANI_TEST_DPI=$dpi korvani_wine "$bin/win32_tests.exe" --gtest_brief=1 \
            --gtest_filter='*Dpi*' || fail "win32_tests.exe at $dpi dpi"
    done
    need "$bin/watchdog_probe.exe" || return 0
    echo "== the test watchdog under Wine"
    "$source_dir/tests/support/watchdog-test.sh" "$bin/watchdog_probe.exe" "$KORVANI_WINE" ||
        fail "the test watchdog"
}

# Until the Win32 window is part of the tree, the stages that need korvani.exe have nothing to run.
window_in_tree() {
    [ -f "$source_dir/src/win32/CMakeLists.txt" ]
}

stage_e2e() {
    if ! window_in_tree; then
        echo "skipped: korvani.exe is not part of the tree yet"
        skipped=$((skipped + 1))
        return 0
    fi
    need "$bin/win32_e2e_tests.exe" "$bin/korvani.exe" || return 0
    start_wine e2e
    echo "== win32_e2e_tests.exe against korvani.exe under Wine"
    korvani_wine "$bin/win32_e2e_tests.exe" --gtest_brief=1 || fail "win32_e2e_tests.exe"
}

# One run of korvani-bench.exe in the folder $work; sets $status and $message (standard error
# without the CR that Windows puts before each LF).
bench() {
    local stderr_file="$work/stderr"
    status=0
    (cd "$work" && korvani_wine "$bin/korvani-bench.exe" "$@") 2>"$stderr_file" || status=$?
    message=$(tr -d '\r' <"$stderr_file")
}

stage_bench() {
    need "$bin/korvani-bench.exe" || return 0
    start_wine bench
    echo "== korvani-bench.exe end to end"
    # An umlaut in the folder's name: the arguments reach the program as UTF-16.
    work="$build_dir/e2e-bench/Prüfung"
    rm -rf "$build_dir/e2e-bench"
    mkdir -p "$work"
    # Every kind of line break, a last line without one, and umlauts that are bytes like any
    # other.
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
    local windows_path
    windows_path="Z:$(printf '%s' "$work/liste.txt" | tr / '\\')"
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
    rm -rf "$build_dir/e2e-bench"
}

stage_resources() {
    local exe
    for exe in korvani-bench.exe korvani.exe; do
        if [ "$exe" = korvani.exe ] && ! window_in_tree; then
            continue
        fi
        need "$bin/$exe" || continue
        echo "== resources of $exe"
        python3 "$source_dir/tests/resources/checkresources.py" "$bin/$exe" \
            "$source_dir/resources/korvani.ico" || fail "the resources of $exe differ"
    done
}

stage_installer() {
    local setup
    if ! window_in_tree; then
        echo "skipped: korvani.exe is not part of the tree yet"
        skipped=$((skipped + 1))
        return 0
    fi
    setup=$(find "$bin" -maxdepth 1 -name 'korvani-*-setup.exe' | head -n1)
    need "${setup:-$bin/korvani-setup.exe}" "$bin/korvani-drive.exe" || return 0
    start_wine installer
    "$source_dir/tests/installer/check-setup.sh" "$setup" "$bin/korvani-drive.exe" \
        "$build_dir/installer/korvani.exe" || fail "the setup"
}

stage_signing() {
    if ! window_in_tree; then
        echo "skipped: korvani.exe is not part of the tree yet"
        skipped=$((skipped + 1))
        return 0
    fi
    need "$build_dir/installer/korvani.exe" || return 0
    start_wine signing
    rm -rf "$build_dir/signing"
    mkdir -p "$build_dir/signing"
    "$source_dir/tests/installer/check-signing.sh" "$build_dir/installer/korvani.exe" \
        "$build_dir/signing" || fail "the signing"
}

for stage in "${stages[@]}"; do
    case "$stage" in
    build | suites | e2e | bench | resources | installer | signing) "stage_$stage" ;;
    *)
        echo "unknown stage $stage" >&2
        exit 64
        ;;
    esac
done

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
if [ "$skipped" -gt 0 ] && [ "$skipped" -eq ${#stages[@]} ]; then
    exit 77
fi
echo "All Windows checks passed: ${stages[*]}"
