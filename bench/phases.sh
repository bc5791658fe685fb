#!/usr/bin/env bash
# Splits one korvani-bench run into its phases, from the times of its system calls: mapping (or
# reading) the file, cutting it into lines, searching and walking them, emptying the old output, writing the
# new one and closing it. Beside each it times what the phase cannot beat on this machine.
#
#   bench/phases.sh [FILE]      (default: bench/data/half-1073741824.txt, made by compare.sh)
#
# The programs come from build/bin (or $KORVANI_BENCH_BIN). The run replaces an output of its own
# earlier run, as in compare.sh; strace's own cost makes every phase a little longer. Needs
# strace.
set -euo pipefail
cd "$(dirname "$0")/.."
file=${1:-bench/data/half-1073741824.txt}
bin=${KORVANI_BENCH_BIN:-build/bin}
for tool in strace "$bin/korvani-bench"; do
    command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done
[ -f "$file" ] || { echo "$file is missing: bench/compare.sh makes it" >&2; exit 1; }

trace=$(mktemp)
scratch=$(mktemp -d "$(dirname "$file")/phases.XXXXXX")
trap 'rm -rf "$trace" "$scratch" "${file}2"' EXIT
"$bin/korvani-bench" muster "$file"
sync
strace -f -ttt -T -o "$trace" \
    -e trace=openat,pread64,read,mmap,fstat,newfstatat,ftruncate,write,close,exit_group \
    "$bin/korvani-bench" muster "$file"

awk -v src="\"$file\"," -v out="\"${file}2\"," '
    # A finished call is stamped when it starts and says how long it took; a resumed one is
    # stamped when it returns.
    { t = $2 + 0; d = $NF; gsub(/[<>]/, "", d); d += 0; end = /resumed>/ ? t : t + d }
    $3 ~ /^openat\(/ && index($0, src) { start = t; srcfd = $(NF - 1) }
    $3 ~ /^openat\(/ && index($0, out) { walked = t; outfd = $(NF - 1) }
    /pread64/ && start && !walked && end > read_end { read_end = end }
    $3 ~ /^mmap\(/ && start && index($0, ", " srcfd ", 0)") && !walked { read_end = end }
    # The stamp taken once the lines are cut ends the load.
    ($3 == "fstat(" srcfd "," || $3 == "newfstatat(" srcfd ",") && read_end && !loaded { loaded = t }
    $3 ~ /^ftruncate\(/ && walked { cut_start = t; cut_end = t + d }
    /write/ && walked && cut_end && !close_start && end > last_write { last_write = end }
    $3 == "close(" outfd ")" && walked { close_start = t; close_end = t + d }
    $3 ~ /^exit_group/ { finish = t }
    END {
        printf "  map or read the file       %5.0f ms\n", (read_end - start) * 1000
        printf "  cut it into lines          %5.0f ms\n", (loaded - read_end) * 1000
        printf "  search and walk the lines  %5.0f ms\n", (walked - loaded) * 1000
        printf "  empty the old output       %5.0f ms\n", (cut_end - cut_start) * 1000
        printf "  write the new output       %5.0f ms\n", (last_write - cut_end) * 1000
        printf "  close it                   %5.0f ms\n", (close_end - close_start) * 1000
        printf "  the whole run, from the load to the exit %5.0f ms\n", (finish - start) * 1000
    }' "$trace"

echo "what the phases cannot beat, on copies of the same file:"
cp "$file" "$scratch/old"
sync
t0=$(date +%s.%N)
truncate -s 0 "$scratch/old"
t1=$(date +%s.%N)
cat "$file" >"$scratch/old"
t2=$(date +%s.%N)
awk -v a="$t0" -v b="$t1" -v c="$t2" 'BEGIN {
    printf "  truncate -s 0 of a copy    %5.0f ms\n", (b - a) * 1000
    printf "  cat into the emptied copy  %5.0f ms\n", (c - b) * 1000 }'
