#!/usr/bin/env bash
# Fails when a tracked C++ file differs from what clang-format makes of it, or when shellcheck
# finds fault with a tracked shell script (every *.sh, and every file that starts with a shell's
# #!).
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ ${#files[@]} -gt 0 ]; then
    clang-format --dry-run --Werror "${files[@]}" || status=1
fi
scripts=()
while IFS= read -r file; do
    if [[ $file == *.sh ]] || head -n 1 "$file" | grep -qE '^#!.*\b(ba|da)?sh\b'; then
        scripts+=("$file")
    fi
done < <(git ls-files)
if [ ${#scripts[@]} -gt 0 ]; then
    # From the project folder, which the scripts' "shellcheck source=" directives name paths from.
    shellcheck --external-sources "${scripts[@]}" || status=1
fi
exit "$status"
