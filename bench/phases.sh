#!/usr/bin/env bash
# Splits one korvani-bench run into its phases, from the times of its system calls: mapping (or
# reading) the file, cutting it into lines, searching ahead and walking them, making the new
# output beside the old one and reserving its room, writing it (beside the walk where the lines
# that go are known ahead), flushing it to the disk, naming and closing it, renaming it into place
# and flushing the folder. Beside each it times what the phase cannot
# beat on this machine.
#
#   bench/phases.sh [FILE]      (default: bench/data/half-1073741824.txt, made by compare.sh)
#
# korvani-bench comes from the Linux build (tools/lib.sh), built there when missing. The run
# replaces an output of its own earlier run, as in compare.sh; strace's own cost makes every phase
# a little longer. Needs strace.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=tools/lib.sh
source tools/lib.sh
file=${1:-bench/data/half-1073741824.txt}
bin=$korvani_build_dir/bin
korvani_need bench strace
korvani_build korvani-bench
[ -f "$file" ] || { echo "$file is missing: bench/compare.sh makes it" >&2; exit 1; }

trace=$(mktemp)
scratch=$(mktemp -d "$(dirname "$file")/phases.XXXXXX")
trap 'rm -rf "$trace" "$scratch" "${file}2"' EXIT
"$bin/korvani-bench" muster "$file"
sync
strace -f --seccomp-bpf -ttt -T -o "$trace" \
    -e trace=openat,pread64,read,mmap,fstat,newfstatat,ftruncate,fallocate,write,fdatasync,fsync,close,linkat,rename,exit_group \
    "$bin/korvani-bench" muster "$file"

awk -v src="\"$file\"," -v out="\"${file}2\"," '
    # A finished call is stamped when it starts and says how long it took; a resumed one is
    # stamped when it returns. The first line comes from the main thread.
    { t = $2 + 0; d = $NF; gsub(/[<>]/, "", d); d += 0; end = /resumed>/ ? t : t + d }
    NR == 1 { main = $1 }
    # The chosen file is named first (O_PATH), then opened through its entry in /proc.
    $3 ~ /^openat\(/ && index($0, src) && !start { start = t }
    $3 ~ /^openat\(/ && start && !srcfd && index($0, "/proc/self/fd/") { srcfd = $(NF - 1) }
    /pread64/ && start && !opened && end > read_end { read_end = end }
    $3 ~ /^mmap\(/ && start && index($0, ", " srcfd ", 0)") && !opened { read_end = end }
    # The stamp taken once the lines are cut ends the load.
    ($3 == "fstat(" srcfd "," || $3 == "newfstatat(" srcfd ",") && read_end && !loaded { loaded = t }
    # The output is opened once the lines that go are known: on a thread of its own while the
    # walk counts down, or on the main thread after it. It looks at what stands at the output
    # name first, then opens the earlier output through /proc and makes the new file beside it,
    # unnamed or named ".part".
    $3 ~ /^openat\(/ && index($0, out) && !opened { opened = t; writer = $1 }
    $3 ~ /^openat\(/ && opened && $1 == writer && !newfd && (/O_TMPFILE/ || /\.part"/) {
        created = end; newfd = $(NF - 1) }
    $3 == "fallocate(" newfd "," && created && !reserved { reserved = end }
    $3 == "write(" newfd "," && created && !first_write { first_write = t }
    $3 == "write(" newfd "," && created && end > last_write { last_write = end }
    # Beside a writer, the next call of the main thread comes once the walk is over and the
    # writes are waited for, when the chosen file is checked once more.
    $1 == main && writer != main && created && !walk_end && t > created { walk_end = t }
    $3 == "fdatasync(" newfd ")" && created { flush_start = t; flush_end = end }
    $3 == "close(" newfd ")" && created && !close_start { close_start = t; close_end = t + d }
    $3 ~ /^rename\(/ && opened { rename_start = t; rename_end = t + d }
    $3 ~ /^fsync\(/ && flush_end { folder_start = t; folder_end = end }
    $3 ~ /^exit_group/ { finish = t }
    END {
        beside = writer != main
        if (!beside) { walk_end = opened }
        if (!reserved) { reserved = created }
        if (!first_write) { first_write = last_write = reserved }
        if (!flush_start) { flush_start = flush_end = last_write }
        if (!rename_start) { rename_start = rename_end = close_end }
        if (!folder_start) { folder_start = folder_end = rename_end }
        printf "  map or read the file       %5.0f ms\n", (read_end - start) * 1000
        printf "  cut it into lines          %5.0f ms\n", (loaded - read_end) * 1000
        if (beside) {
            printf "  search ahead               %5.0f ms\n", (opened - loaded) * 1000
            printf "  walk the lines, then wait for the writes beside them %5.0f ms; beside them:\n", (walk_end - opened) * 1000
            printf "    open the old, make the new %5.0f ms\n", (created - opened) * 1000
            printf "    reserve its room           %5.0f ms\n", (reserved - created) * 1000
            printf "    write the new output       %5.0f ms\n", (last_write - first_write) * 1000
            printf "  check the file is unchanged %4.0f ms\n", (flush_start > walk_end ? flush_start - walk_end : 0) * 1000
        } else {
            printf "  search and walk the lines  %5.0f ms\n", (opened - loaded) * 1000
            printf "  open the old, make the new %5.0f ms\n", (created - opened) * 1000
            printf "  reserve its room           %5.0f ms\n", (reserved - created) * 1000
            printf "  write the new output       %5.0f ms\n", (last_write - reserved) * 1000
        }
        printf "  flush it to the disk       %5.0f ms\n", (flush_end - flush_start) * 1000
        printf "  name and close it          %5.0f ms\n", (close_end - flush_end) * 1000
        printf "  rename it into place       %5.0f ms\n", (rename_end - rename_start) * 1000
        printf "  flush the folder           %5.0f ms\n", (folder_end - folder_start) * 1000
        printf "  the whole run, from the load to the exit %5.0f ms\n", (finish - start) * 1000
    }' "$trace"

echo "what the phases cannot beat, on copies of the same file:"
cp "$file" "$scratch/old"
sync
t0=$(date +%s.%N)
rm "$scratch/old"
t1=$(date +%s.%N)
cat "$file" >"$scratch/new"
t2=$(date +%s.%N)
awk -v a="$t0" -v b="$t1" -v c="$t2" 'BEGIN {
    printf "  rm of a copy               %5.0f ms\n", (b - a) * 1000
    printf "  cat into a new file        %5.0f ms\n", (c - b) * 1000 }'
