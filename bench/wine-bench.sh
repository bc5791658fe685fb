#!/usr/bin/env bash
# Times one whole line removal run through the native window, korvani.exe under Wine, against
# korvani-bench.exe under Wine on the same file of about 100 MiB, in one run of this script.
#
#   bench/wine-bench.sh [SIZE_BYTES]      (default 104857600)
#
# The file is the 0.5 % one of bench/compare.sh (bench/data/, or $KORVANI_BENCH_DATA), made once
# by korvani-makecorpus of the Linux build. The Windows programs come from the cross build,
# brought up to date first (both builds as tools/lib.sh names them). korvani-drive types
# "muster", clicks the button and confirms the real open-file dialog with the file's path;
# korvani.exe's figure runs from that OK to "Fertig." in the status bar. korvani-bench.exe's figure is its whole process, started by
# the same driver inside the same Wine session. Five rounds (or $KORVANI_BENCH_ROUNDS),
# alternating; the script prints the median wall times and the ratio against the target, and the
# longest the window took to answer one of the driver's questions (messages sent to it every few
# milliseconds) during any of the runs.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=tools/lib.sh
source tools/lib.sh
# shellcheck source=tools/wine-env.sh
source tools/wine-env.sh

size=${1:-104857600}
data=${KORVANI_BENCH_DATA:-bench/data}
cross=$korvani_cross_dir
rounds=${KORVANI_BENCH_ROUNDS:-5}

korvani_wine_check
korvani_build korvani-makecorpus
korvani_cross_build korvani korvani-bench korvani-drive
bin=$cross/bin
mkdir -p "$data"

file=$(realpath -m "$data/half-$size.txt")
if [ ! -f "$file" ]; then
    echo "generating $file"
    "$korvani_build_dir/bin/korvani-makecorpus" "$file" "$size" 200
fi

logs=$(mktemp -d)
cleanup() {
    korvani_wine_stop
    rm -rf "$logs" "${file}2"
}
trap cleanup EXIT
korvani_wine_prefix "$cross/wine-template" "$cross/wine-bench"
# Through drive C:, whose volume the dialog can read, unlike that of the host's root on Z:.
ln -s "$(dirname "$file")" "$WINEPREFIX/drive_c/bench-data"
windows_file="C:\\bench-data\\$(basename "$file")"
korvani_xvfb_start 1280x1024
cat "$file" >/dev/null # warm the page cache for both alike

# The driver starts in drive C: too, so that the dialog opens there.
drive() {
    (cd "$WINEPREFIX/drive_c" && korvani_wine "$bin/korvani-drive.exe" "$@") | tr -d '\r'
}

for ((r = 0; r < rounds; r++)); do
    drive bench "$bin/korvani-bench.exe" "$windows_file" muster >"$logs/one"
    awk '$1 == "bench-seconds" {print $2}' "$logs/one" >>"$logs/bench"

    if ! drive run "$bin/korvani.exe" "$windows_file" muster >"$logs/one"; then
        echo "the run through the window did not finish:" >&2
        cat "$logs/one" >&2
        exit 1
    fi
    awk '$1 == "run-seconds" {print $2}' "$logs/one" >>"$logs/window"
    awk '$1 == "longest-answer-ms" {print $2}' "$logs/one" >>"$logs/answers"
done

b=$(korvani_median "$logs/bench")
w=$(korvani_median "$logs/window")
longest=$(korvani_largest "$logs/answers")
echo "== $file: $(stat -c %s "$file") bytes, $(wc -l <"$file") lines, median of $rounds rounds"
printf '  %-40s %6s s\n' "korvani-bench.exe under Wine (process)" "$b" \
    "korvani.exe under Wine (OK to Fertig.)" "$w"
echo "  longest wait for an answer during a run   $longest ms (target <= 100)"
echo "  korvani.exe / korvani-bench.exe          $(korvani_ratio "$w" "$b")   (target <= 1.20)"
