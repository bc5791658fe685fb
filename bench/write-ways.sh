#!/usr/bin/env bash
# Times ways of writing a save's output into a new file beside the chosen one, against a single
# write() stream of the same bytes: copying the kept lines into blocks of 2 or 8 MiB, writev
# straight from the mapping (runs of lines already followed by CR LF as one piece), each with
# and without the room reserved first by fallocate, and blocks that several threads each copy
# and write themselves at their own offsets, while the copy is still in that core's cache. The
# -Wno-restrict quiets a false warning of GCC 12 about std::string::append.
#
#   bench/write-ways.sh [FILE] [ROUNDS]   (default: bench/data/half-1073741824.txt, 5 rounds)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=tools/lib.sh
source tools/lib.sh
file=${1:-bench/data/half-1073741824.txt}
rounds=${2:-5}
korvani_need bench c++
[ -f "$file" ] || { echo "$file is missing: bench/compare.sh makes it" >&2; exit 1; }
exe=$(mktemp)
trap 'rm -f "$exe"' EXIT
c++ -std=c++20 -O2 -Wall -Wextra -Wno-restrict -pthread -o "$exe" bench/writeways.cpp
"$exe" "$file" "$rounds"
