"""The reference of bench/huge-inputs.sh: reads a file on standard input and writes what
korvani-bench must make of it, streaming, sharing no code with the program.

    python3 bench/reference_filter.py [--match-case] TEXT <FILE >EXPECTED

CR LF and then a lone CR become LF first, which is exactly the line rule; a partial line and a
CR at the end of a chunk wait for the next one. Every kept line ends with CR LF."""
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
