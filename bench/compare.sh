#!/usr/bin/env bash
# Compares korvani-bench with grep, ripgrep and cat on generated 1 GiB text files, in one run.
#
#   bench/compare.sh [SIZE_BYTES]      (default 1073741824)
#
# The programs come from the Linux build (tools/lib.sh), built there when missing. Three files are
# generated once into bench/data/ (or $KORVANI_BENCH_DATA), deterministically:
# about 0.5 % of the lines, every other line and every line holding "muster" in some mix of case.
# $KORVANI_BENCH_KINDS picks some of them ("half:200", "other:2", "every:1"; default all three).
# For each file the tools run alternately, three rounds (or $KORVANI_BENCH_ROUNDS), reading from
# the page cache; the script prints median and best wall times, the ratios against the targets
# for both, and korvani-bench's peak resident memory (which counts the mapped file's pages) beside
# its peak anonymous memory (which does not). Then one cold round (or $KORVANI_BENCH_COLD_ROUNDS)
# runs the same tools with the page cache dropped before each command, which needs root; without
# it the cold round is skipped and says so. Once per file korvani-bench runs again with its data
# limit (RLIMIT_DATA) at half the file's size, and its output must be the same as without it; a
# run that fails there is reported, and the script goes on with the next file.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=tools/lib.sh
source tools/lib.sh

size=${1:-1073741824}
data=${KORVANI_BENCH_DATA:-bench/data}
bin=$korvani_build_dir/bin
rounds=${KORVANI_BENCH_ROUNDS:-3}
cold_rounds=${KORVANI_BENCH_COLD_ROUNDS:-1}

korvani_build korvani-bench korvani-makecorpus korvani-peakmemory
mkdir -p "$data"

have_rg=0
command -v rg >/dev/null && have_rg=1

# Runs a command and appends "seconds peak-RSS-KiB peak-RssAnon-KiB exit-code" to the file $1.
# Nothing written before is left to be written back then, so that no tool pays for the disk
# traffic of another.
measure() {
    local log=$1
    shift
    sync
    "$bin/korvani-peakmemory" "$log" "$@"
}

# Whether the page cache can be dropped: only root may write drop_caches.
can_drop=0
if [ "$(id -u)" -eq 0 ] && [ -w /proc/sys/vm/drop_caches ]; then
    can_drop=1
fi

# measure, with every file's pages written back and dropped from the cache first, so that the
# command reads its input from the disk.
measure_cold() {
    sync
    echo 3 >/proc/sys/vm/drop_caches
    measure "$@"
}

# The sha256 of file $1, or "none" when there is no such file.
checksum() {
    if [ -f "$1" ]; then
        sha256sum <"$1"
    else
        echo none
    fi
}

spread() { # "min-max" of column 1 of file $1
    sort -g "$1" | awk 'NR == 1 {lo = $1} {hi = $1} END {printf "%s-%s", lo, hi}'
}

logs=
trap '[ -z "$logs" ] || rm -rf "$logs"' EXIT
declare -A medians
for kind in ${KORVANI_BENCH_KINDS:-half:200 other:2 every:1}; do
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
    # shellcheck disable=SC2016 # the quoted commands are sh code that expands its arguments
    for ((r = 0; r < rounds; r++)); do
        measure "$logs/korvani" "$bin/korvani-bench" muster "$file"
        measure "$logs/korvani-case" "$bin/korvani-bench" --match-case muster "$logs/case.txt"
        measure "$logs/grep" sh -c 'LC_ALL=C grep -vFi muster "$1" >"$2"' sh "$file" "$logs/grep.out"
        if [ $have_rg -eq 1 ]; then
            measure "$logs/rg" sh -c 'rg -vFi muster "$1" >"$2"' sh "$file" "$logs/rg.out"
        fi
        measure "$logs/cat" sh -c 'cat "$1" >"$2"' sh "$file" "$logs/cat.out"
    done
    if [ $can_drop -eq 1 ]; then
        # shellcheck disable=SC2016
        for ((r = 0; r < cold_rounds; r++)); do
            measure_cold "$logs/cold-korvani" "$bin/korvani-bench" muster "$file"
            measure_cold "$logs/cold-grep" sh -c 'LC_ALL=C grep -vFi muster "$1" >"$2"' sh "$file" "$logs/grep.out"
            if [ $have_rg -eq 1 ]; then
                measure_cold "$logs/cold-rg" sh -c 'rg -vFi muster "$1" >"$2"' sh "$file" "$logs/rg.out"
            fi
            measure_cold "$logs/cold-cat" sh -c 'cat "$1" >"$2"' sh "$file" "$logs/cat.out"
        done
    fi
    sum=$(checksum "${file}2")
    rm -f "${file}2"
    # The same run with the data limit at half the file's size: the mapped file does not count
    # against it, only what the run allocates.
    data_kib=$(($(stat -c %s "$file") / 2048))
    limited=0
    # shellcheck disable=SC2016
    sh -c 'ulimit -d "$1" && shift && exec "$@"' sh "$data_kib" "$bin/korvani-bench" muster "$file" || limited=$?
    limited_sum=$(checksum "${file}2")
    rm -f "${file}2"

    k=$(korvani_median "$logs/korvani" 1)
    kb=$(korvani_best "$logs/korvani" 1)
    kc=$(korvani_median "$logs/korvani-case" 1)
    g=$(korvani_median "$logs/grep" 1)
    gb=$(korvani_best "$logs/grep" 1)
    c=$(korvani_median "$logs/cat" 1)
    cb=$(korvani_best "$logs/cat" 1)
    rss=$(korvani_largest "$logs/korvani" 2)
    anon=$(korvani_largest "$logs/korvani" 3)
    bytes=$(stat -c %s "$file")
    lines=$(wc -l <"$file")
    medians[$name]=$k
    echo
    echo "== $file: $bytes bytes, $lines lines, matches every $every line(s) on average"
    echo "  (median and best of $rounds rounds, spread in brackets)"
    printf '  %-28s %6s s  best %6s s   (%s)\n' \
        "korvani-bench (case ignored)" "$k" "$kb" "$(spread "$logs/korvani")" \
        "korvani-bench --match-case" "$kc" "$(korvani_best "$logs/korvani-case" 1)" "$(spread "$logs/korvani-case")" \
        "LC_ALL=C grep -vFi" "$g" "$gb" "$(spread "$logs/grep")"
    if [ $have_rg -eq 1 ]; then
        printf '  %-28s %6s s  best %6s s   (%s)\n' "rg -vFi" "$(korvani_median "$logs/rg" 1)" \
            "$(korvani_best "$logs/rg" 1)" "$(spread "$logs/rg")"
    fi
    printf '  %-28s %6s s  best %6s s   (%s)\n' "cat FILE > OUT" "$c" "$cb" "$(spread "$logs/cat")"
    echo "  korvani / grep        $(korvani_ratio "$k" "$g") median, $(korvani_ratio "$kb" "$gb") best   (target <= 0.25 on the 0.5 % file)"
    echo "  korvani / cat         $(korvani_ratio "$k" "$c") median, $(korvani_ratio "$kb" "$cb") best   (target <= 0.80)"
    echo "  match-case / ignored  $(korvani_ratio "$kc" "$k")   (target <= 1.00)"
    if [ $can_drop -eq 1 ] && [ "$cold_rounds" -gt 0 ]; then
        ck=$(korvani_median "$logs/cold-korvani" 1)
        cc=$(korvani_median "$logs/cold-cat" 1)
        echo "  cold, the page cache dropped before each command (median of $cold_rounds round(s)):"
        printf '    %-26s %6s s\n' "korvani-bench" "$ck" "LC_ALL=C grep -vFi" \
            "$(korvani_median "$logs/cold-grep" 1)"
        if [ $have_rg -eq 1 ]; then
            printf '    %-26s %6s s\n' "rg -vFi" "$(korvani_median "$logs/cold-rg" 1)"
        fi
        printf '    %-26s %6s s\n' "cat FILE > OUT" "$cc"
        echo "    korvani / cat cold  $(korvani_ratio "$ck" "$cc")   (target <= 1.00)"
    elif [ "$cold_rounds" -gt 0 ]; then
        echo "  cold round skipped: dropping the page cache needs root"
    fi
    echo "  korvani peak RSS      $rss KiB = $(korvani_ratio "$((rss * 1024))" "$bytes") x the file (mapped pages included)"
    echo "  korvani peak RssAnon  $anon KiB = $(korvani_ratio "$((anon * 1024))" "$bytes") x the file (target <= 0.40)"
    if [ "$limited" -eq 0 ] && [ "$sum" != none ] && [ "$limited_sum" = "$sum" ]; then
        echo "  data limit $data_kib KiB (half the file): completed, same output"
    else
        if [ "$limited_sum" = none ]; then
            outcome="no output"
        elif [ "$limited_sum" = "$sum" ]; then
            outcome="output same"
        else
            outcome="output different"
        fi
        echo "  data limit $data_kib KiB (half the file): FAILED (exit code $limited, $outcome)"
    fi
    rm -rf "$logs"
done
if [ -n "${medians[half]:-}" ] && [ -n "${medians[other]:-}" ] &&
    [ -n "${medians[every]:-}" ]; then
    echo
    echo "== no quadratic corner (target <= 1.30 each)"
    echo "  every other line / 0.5 %: $(korvani_ratio "${medians[other]}" "${medians[half]}")"
    echo "  every line / 0.5 %:       $(korvani_ratio "${medians[every]}" "${medians[half]}")"
fi
