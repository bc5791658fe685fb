#!/usr/bin/env bash
# Huge inputs for korvani-bench, too slow for every CI run:
#   - a file of 4.5 GiB (sizes and offsets past 32 bits), searched with and without case;
#   - one line of 1 GiB, kept in one run and deleted in another;
#   - 100 million empty lines;
#   - 2^31 lines (one more than a signed 32-bit index holds) and 2^32 + 3 lines (a count that
#     wraps in 32 bits would claim 3): both must fail to load cleanly, with the not-found
#     message, exit code 1 and no output.
# Each output is compared byte for byte with a streaming reference, bench/reference_filter.py: a
# short Python filter that cuts by the line rule and drops matching lines on its own, sharing no
# code with the program.
# The chosen file's checksum is taken before and after each run. For every run the script prints
# the wall time and the peak resident memory of korvani-bench.
#
#   bench/huge-inputs.sh [WORK_DIR]     default: huge/ in the Linux build (tools/lib.sh)
#
# korvani-bench and korvani-makecorpus come from that build, built there when missing.
# It needs about 10 GB of free disk in WORK_DIR at its peak and deletes its files as it goes.
# korvani-bench runs under an address-space limit (KORVANI_HUGE_LIMIT_KIB, default 16 GiB), so
# that no fault of it can exhaust the machine's memory.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=tools/lib.sh
source tools/lib.sh

work=${1:-$korvani_build_dir/huge}
limit_kib=${KORVANI_HUGE_LIMIT_KIB:-16777216}
bench=$korvani_build_dir/bin/korvani-bench
makecorpus=$korvani_build_dir/bin/korvani-makecorpus

korvani_need test /usr/bin/time python3
korvani_build korvani-bench korvani-makecorpus
mkdir -p "$work"
work=$(cd "$work" && pwd)
free=$(df --output=avail -B1 "$work" | tail -n 1)
if [ "$free" -lt 10500000000 ]; then
    echo "$work has $free bytes free; these inputs need about 10 GB" >&2
    exit 1
fi
trap 'rm -f "$work"/huge-* "$work"/run.*' EXIT

failures=0
fail() {
    echo "  FAILED: $*"
    failures=$((failures + 1))
}

# run_case NAME EXPECTED_EXIT FILE [--match-case] TEXT
run_case() {
    local name=$1 expected=$2 file=$3
    shift 3
    local before after status=0
    before=$(cksum <"$file")
    rm -f "$file"2
    # shellcheck disable=SC2016 # the quoted command is bash code that expands its arguments
    /usr/bin/time -f '%e s %M KiB' -o "$work/run.time" \
        bash -c 'ulimit -v "$1"; shift; exec "$@"' limit "$limit_kib" "$bench" "$@" "$file" \
        2>"$work/run.err" || status=$?
    after=$(cksum <"$file")
    echo "$name: $(stat -c %s "$file") bytes in, $(tail -n 1 "$work/run.time")," \
        "exit $status, search ${*: -1}${2:+ (case respected)}"
    [ "$status" -eq "$expected" ] || fail "exit code $status, expected $expected"
    [ "$before" = "$after" ] || fail "the chosen file changed"
    if [ "$expected" -eq 0 ]; then
        [ ! -s "$work/run.err" ] || fail "messages: $(cat "$work/run.err")"
        if python3 bench/reference_filter.py "$@" <"$file" | cmp - "$file"2; then
            echo "  output of $(stat -c %s "$file"2) bytes equals the reference"
        else
            fail "the output differs from the reference"
        fi
    else
        [ "$(cat "$work/run.err")" = "Konnte die Datei ($file) nicht finden." ] ||
            fail "messages: $(cat "$work/run.err")"
        [ ! -e "$file"2 ] || fail "an output was written"
    fi
    rm -f "$file"2
}

# Byte counts of the inputs.
gib=$((1 << 30))

echo "== a file of 4.5 GiB"
big=$work/huge-large.txt
"$makecorpus" "$big" $((gib * 9 / 2)) 200
# A tail past 4 GiB with every kind of line break, lone CR and LF CR included.
printf 'davor\rein Muster\r\rLF CR\n\rkein Treffer\r\nletzte ohne Umbruch' >>"$big"
run_case "4.5 GiB, case ignored" 0 "$big" muster
run_case "4.5 GiB, case respected" 0 "$big" --match-case Muster
rm -f "$big"

echo "== one line of 1 GiB"
line=$work/huge-line.txt
{
    printf 'davor\n'
    # yes ends by SIGPIPE once head has enough, which is no failure here.
    (set +o pipefail; yes abcdefghijklmnopqrstuvwxyz | tr -d '\n' | head -c $((gib - 4)))
    printf 'Ende\r\ndanach Muster\n'
} >"$line"
[ "$(stat -c %s "$line")" -eq $((6 + gib - 4 + 20)) ] || fail "the 1 GiB line was not made whole"
run_case "1 GiB line kept" 0 "$line" muster
run_case "1 GiB line deleted by its last bytes" 0 "$line" ende
rm -f "$line"

echo "== 100 million empty lines"
empty=$work/huge-empty.txt
head -c 100000000 /dev/zero | tr '\0' '\n' >"$empty"
run_case "100 million empty lines" 0 "$empty" x
rm -f "$empty"

echo "== more lines than a signed 32-bit index holds"
many=$work/huge-many.txt
head -c $((1 << 31)) /dev/zero | tr '\0' '\n' >"$many"
run_case "2^31 lines" 1 "$many" x
printf '\n\n\n' >>"$many"
head -c $((1 << 31)) /dev/zero | tr '\0' '\n' >>"$many"
run_case "2^32 + 3 lines" 1 "$many" x
rm -f "$many"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all outputs equal their references; every chosen file kept its bytes"
