#!/usr/bin/env bash
# testnames.sh CTEST BUILD_DIR
# Fails when a test of BUILD_DIR, as `ctest -N` lists it, runs over 120 characters or carries
# anything but letters, digits and _ . / - in its name: a printed parameter (a byte dump with
# pointers and padding) changes from run to run and breaks `ctest -R` and `--rerun-failed`.
set -euo pipefail
ctest=$1 build=$2

listing=$("$ctest" --test-dir "$build" -N)
status=0
names=0
while IFS= read -r line; do
    [[ $line =~ ^\ *Test\ +#[0-9]+:\ (.*)$ ]] || continue
    names=$((names + 1))
    name=${BASH_REMATCH[1]}
    if [ ${#line} -gt 120 ]; then
        echo "FAIL: over 120 characters (${#line}): ${line:0:160}"
        status=1
    fi
    if ! [[ $name =~ ^[A-Za-z0-9_./-]+$ ]]; then
        echo "FAIL: not a plain name: ${name:0:160}"
        status=1
    fi
done <<<"$listing"
if [ "$names" -eq 0 ]; then
    echo "FAIL: ctest -N listed no tests in $build"
    exit 1
fi
exit $status
