#!/usr/bin/env python3
"""Checks what ctest lists for a build folder.

Every test's line in `ctest -N` is 120 characters at most and its name holds only letters,
digits and _ . / -: a printed parameter (a byte dump with pointers and padding) changes from run
to run and breaks `ctest -R` and `--rerun-failed`. With --no-skips, no test may count an exit
code as skipped either: that build counts a missing tool as a failure.

    ctestlisting.py CTEST BUILD_DIR [--no-skips]
"""

import json
import re
import subprocess
import sys

MAX_LINE = 120
PLAIN = re.compile(r"^[A-Za-z0-9_./-]+$")
LISTED = re.compile(r"^ *Test +#[0-9]+: (.*)$")


def ctest(program, build, *args):
    return subprocess.run([program, "--test-dir", build, *args], check=True, capture_output=True,
                          text=True, timeout=60).stdout


def main():
    args = sys.argv[1:]
    no_skips = "--no-skips" in args
    args = [arg for arg in args if arg != "--no-skips"]
    if len(args) != 2:
        print(__doc__)
        return 64
    program, build = args
    faults = []
    names = 0
    for line in ctest(program, build, "-N").splitlines():
        listed = LISTED.match(line)
        if listed is None:
            continue
        names += 1
        if len(line) > MAX_LINE:
            faults.append("over %d characters (%d): %s" % (MAX_LINE, len(line), line[:160]))
        if not PLAIN.match(listed.group(1)):
            faults.append("not a plain name: " + listed.group(1)[:160])
    if names == 0:
        faults.append("ctest -N listed no tests in " + build)
    if no_skips:
        listing = json.loads(ctest(program, build, "--show-only=json-v1"))
        for test in listing["tests"]:
            for prop in test.get("properties", []):
                if prop["name"] == "SKIP_RETURN_CODE":
                    faults.append("%s counts exit code %s as skipped" % (test["name"],
                                                                         prop["value"]))
    for fault in faults:
        print("FAIL: " + fault)
    print("%d tests listed, %d faults" % (names, len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
