#!/usr/bin/env bash
# Builds the whole Windows tree with mingw-w64 and tests it under Wine on an X server of its own.
#
#   tools/cross-test.sh [BUILD_DIR [STAGE...]]   (default: the cross build of tools/lib.sh,
#                                                 build/mingw/ as in the mingw preset; every stage
#                                                 in this order)
#
# Stages, each on a fresh copy of one Wine prefix made per build (tools/wine-env.sh):
#   build      configure (the mingw preset) and build everything: korvani.exe, the test suites,
#              the out-of-process driver, korvani-bench.exe and the setup
#   suites     the in-process GoogleTest suites under Wine (win32_tests creates the real window),
#              the window's resolution cases again at 120, 144 and 192 dpi, and the test watchdog
#              ending a hung test program
#   e2e        win32_e2e_tests.exe driving the unchanged korvani.exe
#   bench      tests/headless/check-bench-exe.sh: end-to-end runs of korvani-bench.exe, their
#              outputs, messages and exit codes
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
# shellcheck source=tools/lib.sh
source "$source_dir/tools/lib.sh"
build_dir=$(realpath -m "${1:-$korvani_cross_dir}")
shift || true
stages=("$@")
if [ ${#stages[@]} -eq 0 ]; then
    stages=(build suites e2e bench resources installer signing)
fi
cmake=${CMAKE_COMMAND:-cmake}
bin="$build_dir/bin"

# shellcheck source=tools/wine-env.sh
source "$source_dir/tools/wine-env.sh"

korvani_need test x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-windres wrestool python3 \
    makensis openssl osslsigncode
korvani_wine_check

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# The suites of the whole tree; win32_tests is the window's own.
suites=(text_tests removal_tests common_tests windows_tests win32_tests)

stage_build() {
    (cd "$source_dir" && "$cmake" --preset mingw -B "$build_dir" >/dev/null)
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
        need "$bin/$suite.exe" || continue
        echo "== $suite.exe under Wine"
        KORVANI_TEST_DPI=96 korvani_wine "$bin/$suite.exe" --gtest_brief=1 || fail "$suite.exe"
    done
    need "$bin/win32_tests.exe" || return 0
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

stage_e2e() {
    need "$bin/win32_e2e_tests.exe" "$bin/korvani.exe" || return 0
    start_wine e2e
    echo "== win32_e2e_tests.exe against korvani.exe under Wine"
    korvani_wine "$bin/win32_e2e_tests.exe" --gtest_brief=1 || fail "win32_e2e_tests.exe"
}

stage_bench() {
    need "$bin/korvani-bench.exe" || return 0
    start_wine bench
    echo "== korvani-bench.exe end to end"
    "$source_dir/tests/headless/check-bench-exe.sh" "$bin/korvani-bench.exe" \
        "$build_dir/e2e-bench" || fail "korvani-bench.exe end to end"
}

stage_resources() {
    local exe
    for exe in korvani-bench.exe korvani.exe; do
        need "$bin/$exe" || continue
        echo "== resources of $exe"
        python3 "$source_dir/tests/resources/checkresources.py" "$bin/$exe" \
            "$source_dir/resources/korvani.ico" || fail "the resources of $exe differ"
    done
}

stage_installer() {
    local setup
    setup=$(find "$bin" -maxdepth 1 -name 'korvani-*-setup.exe' | head -n1)
    need "${setup:-$bin/korvani-setup.exe}" "$bin/korvani-drive.exe" || return 0
    start_wine installer
    "$source_dir/tests/installer/check-setup.sh" "$setup" "$bin/korvani-drive.exe" \
        "$build_dir/installer/korvani.exe" || fail "the setup"
}

stage_signing() {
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
echo "All Windows checks passed: ${stages[*]}"
