#!/usr/bin/env bash
# Huge inputs for korvani-bench, too slow for every CI run:
#   - a file of 4.5 GiB (sizes and offsets past 32 bits), searched with and without case;
#   - one line of 1 GiB, kept in one run and deleted in another;
#   - 100 million empty lines;
#   - 2^31 lines (one more than a signed 32-bit index holds) and 2^32 + 3 lines (a count that
#     wraps in 32 bits would claim 3): both must fail to load cleanly, with the not-found
#     message, exit code 1 and no output.
# Each output is compared byte for byte with a streaming reference: a short Python filter that
# cuts by the line rule and drops matching lines on its own, sharing no code with the program.
# The chosen file's checksum is taken before and after each run. For every run the script prints
# the wall time and the peak resident memory of korvani-bench.
#
#   bench/huge-inputs.sh [BUILD_DIR [WORK_DIR]]     defaults: build/ and BUILD_DIR/huge
#
# It needs about 10 GB of free disk in WORK_DIR at its peak and deletes its files as it goes.
# korvani-bench runs under an address-space limit (KORVANI_HUGE_LIMIT_KIB, default 16 GiB), so
# that no fault of it can exhaust the machine's memory.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
work=${2:-$build/huge}
limit_kib=${KORVANI_HUGE_LIMIT_KIB:-16777216}
bench=$build/bin/korvani-bench
makecorpus=$build/bin/korvani-makecorpus

for tool in "$bench" "$makecorpus"; do
    if [ ! -x "$tool" ]; then
        echo "$tool is missing: build the project into $build first" >&2
        exit 1
    fi
done
if [ ! -x /usr/bin/time ]; then
    echo "/usr/bin/time is missing (tools/install-deps.sh test installs it)" >&2
    exit 1
fi
mkdir -p "$work"
work=$(cd "$work" && pwd)
free=$(df --output=avail -B1 "$work" | tail -n 1)
if [ "$free" -lt 10500000000 ]; then
    echo "$work has $free bytes free; these inputs need about 10 GB" >&2
    exit 1
fi
trap 'rm -f "$work"/huge-* "$work"/reference.py "$work"/run.*' EXIT

# The reference: reads the file on standard input, writes the expected output. CR LF and then a
# lone CR become LF first, which is exactly the line rule; a partial line and a CR at the end of a
# chunk wait for the next one.
cat >"$work/reference.py" <<'EOF'
import os, sys

match_case = sys.argv[1] == "--match-case"  # korvani-bench's own arguments: [--match-case] TEXT
needle = os.fsencode(sys.argv[-1])
if not match_case:
    needle = needle.upper()  # bytes.upper() changes a to z only
source, sink = sys.stdin.buffer, sys.stdout.buffer

def emit(lines, data):
    haystack = data if match_case else data.upper()
    if needle in haystack:
        if match_case:
            lines = [l for l in lines if needle not in l]
        else:
            lines = [l for l in lines if needle not in l.upper()]
    if lines:
        sink.write(b"\r\n".join(lines))
        sink.write(b"\r\n")

pending = []
while True:
    chunk = source.read(1 << 26)
    if not chunk:
        break
    if b"\n" not in chunk and b"\r" not in chunk:
        pending.append(chunk)
        continue
    data = b"".join(pending) + chunk
    pending = []
    if data.endswith(b"\r"):
        data, held = data[:-1], b"\r"
    else:
        held = b""
    data = data.replace(b"\r\n", b"\n").replace(b"\r", b"\n")
    lines = data.split(b"\n")
    pending = [lines.pop() + held]
    emit(lines, data)
data = b"".join(pending).replace(b"\r\n", b"\n").replace(b"\r", b"\n")
if data:
    lines = data.split(b"\n")
    if lines[-1] == b"":
        lines.pop()
    emit(lines, data)
EOF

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
        if python3 "$work/reference.py" "$@" <"$file" | cmp - "$file"2; then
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
