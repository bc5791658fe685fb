#!/usr/bin/env bash
# Times two builds of korvani-bench against each other on one file, alternately, so that both see
# the same state of the machine: the way to tell whether a change made a run faster when the
# machine's own speed drifts by more than the change.
#
#   bench/ab.sh BUILD_A BUILD_B [FILE] [ROUNDS]
#       (default: bench/data/half-1073741824.txt, made by compare.sh; 11 rounds)
#
# BUILD_A and BUILD_B are build folders (their bin/korvani-bench is run), for one a build of an
# earlier commit in a worktree of its own. Each round runs A, then B, each after a sync, with
# the page cache warm and each replacing its own earlier output; the script prints the median
# and best wall times of each and the ratio of B's median to A's.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=tools/lib.sh
source tools/lib.sh
[ $# -ge 2 ] || { echo "usage: bench/ab.sh BUILD_A BUILD_B [FILE] [ROUNDS]" >&2; exit 2; }
a=$1/bin/korvani-bench
b=$2/bin/korvani-bench
file=${3:-bench/data/half-1073741824.txt}
rounds=${4:-11}
for bin in "$a" "$b"; do
    [ -x "$bin" ] || { echo "$bin is missing: build korvani-bench there first" >&2; exit 1; }
done
[ -f "$file" ] || { echo "$file is missing: bench/compare.sh makes it" >&2; exit 1; }

logs=$(mktemp -d "$(dirname "$file")/ab.XXXXXX")
trap 'rm -rf "$logs"' EXIT
# Each build writes its own output beside a link of its own to the file, as compare.sh does.
ln "$file" "$logs/a.txt"
ln "$file" "$logs/b.txt"
for _ in $(seq "$rounds"); do
    for side in a b; do
        bin=$a
        [ "$side" = b ] && bin=$b
        sync
        start=$(date +%s%N)
        "$bin" muster "$logs/$side.txt" >/dev/null
        end=$(date +%s%N)
        echo $(((end - start) / 1000000)) >>"$logs/$side.ms"
    done
done
cmp -s "$logs/a.txt2" "$logs/b.txt2" || { echo "the two builds' outputs differ" >&2; exit 1; }
echo "== $file, $rounds rounds, wall time of the whole process"
printf '  A %-50s median %4d ms  best %4d ms\n' "$a" "$(korvani_median "$logs/a.ms")" "$(korvani_best "$logs/a.ms")"
printf '  B %-50s median %4d ms  best %4d ms\n' "$b" "$(korvani_median "$logs/b.ms")" "$(korvani_best "$logs/b.ms")"
echo "  B / A   $(korvani_ratio "$(korvani_median "$logs/b.ms")" "$(korvani_median "$logs/a.ms")")"
