#!/usr/bin/env bash
# Builds the line list's libFuzzer target with clang (address and undefined-behaviour sanitizers,
# coverage from inside the engine) in a build folder of its own, runs it for a bounded time from
# the seed corpus and prints the executions and the coverage it reached.
#   tools/fuzz.sh [BUILD_DIR [SECONDS]]     defaults: build-fuzz/ and 60 seconds
# Exit code: 0 nothing found, 77 skipped (no clang++ or no fuzzer runtime), anything else a
# finding (the input that triggered it is kept in BUILD_DIR as crash-*) or a failed build.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$source_dir/build-fuzz}
seconds=${2:-60}

if ! command -v clang++ >/dev/null 2>&1; then
    echo "clang++ is missing (tools/install-deps.sh test installs it): fuzzing skipped"
    exit 77
fi
probe=$(mktemp -d)
# The target's scratch files, in memory where it can.
scratch=$(mktemp -d /dev/shm/korvani-fuzz.XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$probe" "$scratch"' EXIT
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }\n' \
    >"$probe/probe.cpp"
if ! clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" 2>"$probe/log"; then
    echo "clang++ cannot link libFuzzer (libclang-rt-14-dev missing?): fuzzing skipped"
    cat "$probe/log"
    exit 77
fi

mkdir -p "$build_dir"
cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANI_FUZZ=ON -DKORVANI_SANITIZE=ON -DKORVANI_WERROR=ON \
    -DKORVANI_BUILD_UI=OFF -DKORVANI_BUILD_TESTS=OFF >"$build_dir/configure.log"
cmake --build "$build_dir" --target korvani-fuzz

# New inputs go to a working corpus in the build folder; the committed seeds stay as they are.
corpus="$build_dir/corpus"
mkdir -p "$corpus"
log="$build_dir/fuzz.log"
status=0
TMPDIR=$scratch "$build_dir/bin/korvani-fuzz" -max_total_time="$seconds" -max_len=8192 -timeout=10 \
    -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$build_dir/crash-" \
    "$corpus" "$source_dir/tests/fuzz/corpus" >"$log" 2>&1 || status=$?

last=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
echo "fuzzing: ${runs:-?} executions in ${seconds} s; last status: ${last:-none}"
echo "(cov: edges covered, ft: coverage features, corp: corpus entries/size)"
if [ "$status" -ne 0 ]; then
    echo "the fuzzer stopped with exit code $status; its log follows"
    tail -n 60 "$log"
fi
exit "$status"
