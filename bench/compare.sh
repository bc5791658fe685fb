#!/usr/bin/env bash
# Compares korvani-bench with grep, ripgrep and cat on generated 1 GiB text files, in one run.
#
#   bench/compare.sh [SIZE_BYTES]      (default 1073741824)
#
# The programs come from build/bin (or $KORVANI_BENCH_BIN, which must hold korvani-bench and
# korvani-makecorpus). Three files are generated once into bench/data/ (or $KORVANI_BENCH_DATA),
# deterministically:
# about 0.5 % of the lines, every other line and every line holding "muster" in some mix of case.
# For each file the tools run alternately, three rounds (or $KORVANI_BENCH_ROUNDS), reading from
# the page cache; the script prints median wall times, the ratios against the targets, and
# korvani-bench's peak resident memory.
set -euo pipefail
cd "$(dirname "$0")/.."

size=${1:-1073741824}
data=${KORVANI_BENCH_DATA:-bench/data}
bin=${KORVANI_BENCH_BIN:-build/bin}
rounds=${KORVANI_BENCH_ROUNDS:-3}

if [ -z "${KORVANI_BENCH_BIN:-}" ] && { [ ! -x "$bin/korvani-bench" ] || [ ! -x "$bin/korvani-makecorpus" ]; }; then
    cmake --preset dev >/dev/null
    cmake --build --preset dev --target korvani-bench korvani-makecorpus
fi
mkdir -p "$data"

have_rg=0
command -v rg >/dev/null && have_rg=1

# Runs a command and appends "seconds kilobytes" to the file $1. Nothing written before is left
# to be written back then, so that no tool pays for the disk traffic of another.
measure() {
    local log=$1
    shift
    sync
    /usr/bin/time -f '%e %M' -o "$log.one" "$@"
    cat "$log.one" >>"$log"
}

median() { # the median of column $2 of file $1
    awk -v c="$2" '{print $c}' "$1" | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'
}

spread() { # "min-max" of column 1 of file $1
    sort -g "$1" | awk 'NR == 1 {lo = $1} {hi = $1} END {printf "%s-%s", lo, hi}'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}'; }

logs=
trap '[ -z "$logs" ] || rm -rf "$logs"' EXIT
declare -A korvani_median
for kind in half:200 other:2 every:1; do
    name=${kind%%:*}
    every=${kind##*:}
    file="$data/$name-$size.txt"
    if [ ! -f "$file" ]; then
        echo "generating $file"
        "$bin/korvani-makecorpus" "$file" "$size" "$every"
    fi
    logs=$(mktemp -d "$data/run.XXXXXX")
    # Each tool has an output of its own that it replaces from round to round, as a user's
    # second run would; the case-respecting run reads the same file under a second name.
    ln "$file" "$logs/case.txt"
    cat "$file" >/dev/null # warm the page cache for every tool alike
    for ((r = 0; r < rounds; r++)); do
        measure "$logs/korvani" "$bin/korvani-bench" muster "$file"
        measure "$logs/korvani-case" "$bin/korvani-bench" --match-case muster "$logs/case.txt"
        measure "$logs/grep" sh -c 'LC_ALL=C grep -vFi muster "$1" >"$2"' sh "$file" "$logs/grep.out"
        if [ $have_rg -eq 1 ]; then
            measure "$logs/rg" sh -c 'rg -vFi muster "$1" >"$2"' sh "$file" "$logs/rg.out"
        fi
        measure "$logs/cat" sh -c 'cat "$1" >"$2"' sh "$file" "$logs/cat.out"
    done
    rm -f "${file}2"

    k=$(median "$logs/korvani" 1)
    kc=$(median "$logs/korvani-case" 1)
    g=$(median "$logs/grep" 1)
    c=$(median "$logs/cat" 1)
    rss=$(median "$logs/korvani" 2)
    bytes=$(stat -c %s "$file")
    lines=$(wc -l <"$file")
    korvani_median[$name]=$k
    echo
    echo "== $file: $bytes bytes, $lines lines, matches every $every line(s) on average"
    printf '  %-28s %6s s   (%s)\n' "korvani-bench (case ignored)" "$k" "$(spread "$logs/korvani")" \
        "korvani-bench --match-case" "$kc" "$(spread "$logs/korvani-case")" \
        "LC_ALL=C grep -vFi" "$g" "$(spread "$logs/grep")"
    if [ $have_rg -eq 1 ]; then
        printf '  %-28s %6s s   (%s)\n' "rg -vFi" "$(median "$logs/rg" 1)" "$(spread "$logs/rg")"
    fi
    printf '  %-28s %6s s   (%s)\n' "cat FILE > OUT" "$c" "$(spread "$logs/cat")"
    echo "  korvani / grep        $(ratio "$k" "$g")   (target <= 0.45)"
    echo "  korvani / cat         $(ratio "$k" "$c")   (target <= 1.50)"
    echo "  match-case / ignored  $(ratio "$kc" "$k")   (target <= 1.00)"
    echo "  korvani peak RSS      $rss KiB = $(ratio "$((rss * 1024))" "$bytes") x the file (target <= 2.50)"
    rm -rf "$logs"
done
echo
echo "== no quadratic corner (target <= 1.30 each)"
echo "  every other line / 0.5 %: $(ratio "${korvani_median[other]}" "${korvani_median[half]}")"
echo "  every line / 0.5 %:       $(ratio "${korvani_median[every]}" "${korvani_median[half]}")"
