#!/usr/bin/env bash
# Times one whole line removal run through the real window against korvani-bench on the same
# 1 GiB file, in one run of this script.
#
#   bench/gui-bench.sh [SIZE_BYTES]      (default 1073741824)
#
# The file is the 0.5 % one of bench/compare.sh (bench/data/, or $KORVANI_BENCH_DATA), made once.
# korvani-guibench shows the program's own window on an X server (Xvfb, started by xvfb-run),
# types "muster", stands in for the file dialog with the file and clicks the button; its figure
# is the wall time of that click. korvani-bench's figure is its whole process. The two run
# alternately, five rounds; the script prints median wall times and the ratio against the target.
# ui_xpinger pings the window all through each run, as a window manager does, and the longest a
# ping waited for its answer is printed too (the window answers within 100 ms at most). The
# programs come from the Linux build (tools/lib.sh), built there when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=tools/lib.sh
source tools/lib.sh

size=${1:-1073741824}
data=${KORVANI_BENCH_DATA:-bench/data}
bin=$korvani_build_dir/bin
rounds=5

korvani_need test xvfb-run
korvani_build korvani-bench korvani-makecorpus korvani-guibench ui_xpinger
mkdir -p "$data"

file="$data/half-$size.txt"
if [ ! -f "$file" ]; then
    echo "generating $file"
    "$bin/korvani-makecorpus" "$file" "$size" 200
fi

now() { date +%s.%N; }

logs=$(mktemp -d)
trap 'rm -rf "$logs"; rm -f "${file}2"' EXIT
cat "$file" >/dev/null # warm the page cache for both alike

for ((r = 0; r < rounds; r++)); do
    start=$(now)
    "$bin/korvani-bench" muster "$file" 2>>"$logs/bench.err"
    end=$(now)
    awk -v a="$start" -v b="$end" 'BEGIN {printf "%.3f\n", b - a}' >>"$logs/bench"

    KORVANI_GUIBENCH_PINGER=$bin/ui_xpinger \
        xvfb-run -a -s "-screen 0 1280x1024x24" "$bin/korvani-guibench" muster "$file" \
        >"$logs/gui.one" 2>>"$logs/gui.err"
    if ! grep -q '^status Fertig\.$' "$logs/gui.one"; then
        echo "the run through the window did not finish:" >&2
        cat "$logs/gui.one" "$logs/gui.err" >&2
        exit 1
    fi
    awk '$1 == "run-seconds" {print $2}' "$logs/gui.one" >>"$logs/gui"
    awk '$1 == "status-paints" {print $2}' "$logs/gui.one" >>"$logs/paints"
    awk '$1 == "pings" {print $4}' "$logs/gui.one" >>"$logs/pings"
done

b=$(korvani_median "$logs/bench")
g=$(korvani_median "$logs/gui")
p=$(korvani_median "$logs/paints")
longest=$(korvani_largest "$logs/pings")
echo "== $file: $(stat -c %s "$file") bytes, $(wc -l <"$file") lines, median of $rounds rounds"
printf '  %-34s %6s s\n' "korvani-bench (whole process)" "$b" \
    "run through the window (Xvfb)" "$g"
echo "  status bar paints during the run   $p"
echo "  longest wait for a ping's answer  $longest ms (of all rounds; target <= 100)"
echo "  window / korvani-bench            $(korvani_ratio "$g" "$b")   (target <= 1.20)"
