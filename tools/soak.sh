#!/usr/bin/env bash
# Runs Wine stages of tools/cross-test.sh many times in a row, to show that they pass every time:
# first as they are, then with every process of theirs (Wine, its server, the X server, the
# tests) confined to two cores, where a race between threads shows up more often.
#
#   tools/soak.sh [-n RUNS] [BUILD_DIR [STAGE...]]
#
# RUNS defaults to 30, BUILD_DIR to the cross build of tools/lib.sh, the stages to suites and e2e;
# the build stage must have run. Each round runs every stage once. A run counts as hung when the
# test watchdog ended a test program or the run outlasted KORVANI_SOAK_LIMIT seconds (300), and as
# failed when it ended otherwise unsuccessfully; the logs of those runs stay in BUILD_DIR/soak/.
# Prints the passes, failures and hangs per stage and way of running, and exits with 1 unless
# every run passed.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tools/lib.sh
source "$source_dir/tools/lib.sh"
runs=30
if [ "${1:-}" = -n ]; then
    runs=$2
    shift 2
fi
if ! [[ "$runs" =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: tools/soak.sh [-n RUNS] [BUILD_DIR [STAGE...]]" >&2
    exit 64
fi
build_dir=$(realpath -m "${1:-$korvani_cross_dir}")
shift || true
stages=("$@")
if [ ${#stages[@]} -eq 0 ]; then
    stages=(suites e2e)
fi
limit=${KORVANI_SOAK_LIMIT:-300}
logs="$build_dir/soak"

korvani_need test taskset timeout
if [ "$(nproc --all)" -lt 2 ]; then
    echo "soak: two cores are needed for the confined runs" >&2
    exit 1
fi
rm -rf "$logs"
mkdir -p "$logs"

declare -A passes failures hangs
modes=(all-cores 2-cores)
launcher() {
    case "$1" in
    all-cores) echo "" ;;
    2-cores) echo "taskset -c 0,1" ;;
    esac
}

for mode in "${modes[@]}"; do
    for stage in "${stages[@]}"; do
        passes[$mode/$stage]=0
        failures[$mode/$stage]=0
        hangs[$mode/$stage]=0
    done
    read -r -a prefix <<<"$(launcher "$mode")"
    for ((round = 1; round <= runs; round++)); do
        for stage in "${stages[@]}"; do
            log="$logs/$mode-$stage-$round.log"
            status=0
            "${prefix[@]}" timeout --kill-after=10 "$limit" \
                "$source_dir/tools/cross-test.sh" "$build_dir" "$stage" >"$log" 2>&1 || status=$?
            if [ "$status" -eq 0 ]; then
                result=pass
                passes[$mode/$stage]=$((passes[$mode/$stage] + 1))
                rm -f "$log"
            elif [ "$status" -eq 124 ] || [ "$status" -eq 137 ] || grep -q '^watchdog: ' "$log"; then
                result="HANG (exit $status, $log)"
                hangs[$mode/$stage]=$((hangs[$mode/$stage] + 1))
            else
                result="FAIL (exit $status, $log)"
                failures[$mode/$stage]=$((failures[$mode/$stage] + 1))
            fi
            printf '%s %s run %d/%d: %s\n' "$mode" "$stage" "$round" "$runs" "$result"
        done
    done
done

echo
printf '%-10s %-8s %7s %9s %6s\n' mode stage passes failures hangs
all_passed=1
for mode in "${modes[@]}"; do
    for stage in "${stages[@]}"; do
        key=$mode/$stage
        printf '%-10s %-8s %7d %9d %6d\n' "$mode" "$stage" "${passes[$key]}" \
            "${failures[$key]}" "${hangs[$key]}"
        if [ "${passes[$key]}" -ne "$runs" ]; then
            all_passed=0
        fi
    done
done
if [ "$all_passed" -eq 1 ]; then
    rmdir "$logs"
    exit 0
fi
exit 1
