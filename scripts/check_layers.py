#!/usr/bin/env python3
"""Fails when a core folder includes a header of a folder above it, of a front end, or of Qt.

The core is built in layers, bottom to top; a folder may include its own headers and those of
the layers below. Folders on one layer (crypto and matrix; imageops and catalogue) may use each
other. The desktop
(app, view) and the command line (cli) sit on top and are not checked.

Usage: check_layers.py SRC_DIR
"""
import pathlib
import re
import sys

LAYERS = [
    ["base"],
    ["image"],
    ["ui"],
    ["crypto", "matrix"],
    ["watermark"],
    ["imageops", "catalogue"],
    ["net"],
    ["document"],
]
RANK = {folder: rank for rank, folders in enumerate(LAYERS) for folder in folders}
FRONT_ENDS = {"app", "view", "cli"}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([A-Za-z0-9_]+)/')
# The core builds and runs without a display, so no Qt header may reach it.
QT_INCLUDE = re.compile(r'^\s*#\s*include\s*<(Q[A-Za-z]|qt)')


def main() -> int:
    src = pathlib.Path(sys.argv[1])
    faults = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        parts = path.relative_to(src).parts
        folder = parts[0]
        if folder in FRONT_ENDS or len(parts) == 1:
            continue
        if folder not in RANK:
            faults.append(f"{path.relative_to(src)}: the folder '{folder}' has no layer")
            continue
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            above = match and (match.group(1) in FRONT_ENDS or
                               RANK.get(match.group(1), -1) > RANK[folder])
            if above or QT_INCLUDE.match(line):
                faults.append(f"{path.relative_to(src)}:{number}: {line.strip()}")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) reach up a layer", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
