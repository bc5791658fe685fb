#!/usr/bin/env python3
"""Checks the include graph of a source tree against the arrows the layers allow.

Every project include is written from the source root ("removal/linelist.h"), so its first
folder names the layer it reaches. The text helpers sit at the bottom; the engine and the
toolkit-free window library stand on them, beside each other; the windows (and the headless
run) stand on all three and never on one another. Toolkit headers stay in the windows, and the
system's own headers of one platform in that platform's folders.

    includelayers.py SOURCE_ROOT [--expect LIST]

Prints every include that runs the wrong way and exits with 1 if there is one. With --expect, a
file of the faults a deliberately wrong tree must show, it exits with 0 only when exactly those
are found, so that the check itself is seen to catch each kind.
"""

import pathlib
import re
import sys

ALLOWED = {
    "text": {"text"},
    "removal": {"removal", "text"},
    "common": {"common", "text"},
    "headless": {"headless", "removal", "text"},
    "ui": {"ui", "common", "removal", "text"},
    "win32": {"win32", "common", "removal", "text"},
}
# Layers that must build without any window toolkit.
TOOLKIT_FREE = {"text", "removal", "common"}
QUOTED = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
ANGLED = re.compile(r'^\s*#\s*include\s+<([^>]+)>')
TOOLKIT = re.compile(r"^(Q[A-Za-z]+|qt[a-z]*/|xcb/)")
WINDOWS_ONLY = re.compile(r"^(windows|winuser|commctrl|shlobj|shellapi|oleacc|uiautomation)\.h$",
                          re.IGNORECASE)


def faults_of(root):
    faults = []
    for source in sorted(root.rglob("*")):
        if source.suffix not in {".h", ".cpp"} or not source.is_file():
            continue
        relative = source.relative_to(root)
        layer = relative.parts[0]
        if layer not in ALLOWED:
            faults.append(f"{relative}: lies in no known layer")
            continue
        on_windows = "windows" in relative.parts[1:-1] or layer == "win32"
        for number, line in enumerate(source.read_text(encoding="utf-8").splitlines(), 1):
            where = f"{relative}:{number}"
            if match := QUOTED.match(line):
                target = match.group(1)
                reached = target.split("/")[0]
                if "/" not in target:
                    faults.append(f"{where}: \"{target}\" is not written from the source root")
                elif reached not in ALLOWED[layer]:
                    faults.append(f"{where}: {layer} may not include {reached} (\"{target}\")")
            elif match := ANGLED.match(line):
                target = match.group(1)
                if layer in TOOLKIT_FREE and TOOLKIT.match(target):
                    faults.append(f"{where}: {layer} builds without a toolkit, not <{target}>")
                if WINDOWS_ONLY.match(target) and not on_windows:
                    faults.append(f"{where}: <{target}> belongs in a windows/ folder")
    return faults


def main():
    args = sys.argv[1:]
    expected = None
    if len(args) == 3 and args[1] == "--expect":
        expected = pathlib.Path(args[2]).read_text(encoding="utf-8").splitlines()
        args = args[:1]
    if len(args) != 1:
        print(__doc__, file=sys.stderr)
        return 64
    root = pathlib.Path(args[0])
    if not root.is_dir():
        print(f"{root} is no folder", file=sys.stderr)
        return 64
    faults = faults_of(root)
    for fault in faults:
        print(fault)
    if expected is None:
        return 1 if faults else 0
    missed = [fault for fault in expected if fault not in faults]
    for fault in missed:
        print(f"not found: {fault}")
    return 0 if not missed and len(faults) == len(expected) else 1


if __name__ == "__main__":
    sys.exit(main())
