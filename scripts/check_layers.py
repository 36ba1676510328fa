#!/usr/bin/env python3
"""Fails when a core folder includes a header of a folder above it.

The core is built in layers, bottom to top; a folder may include its own headers and those of
the layers below. Folders on one layer (crypto and matrix) may use each other. The desktop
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
    ["imageops"],
    ["net"],
    ["document"],
]
RANK = {folder: rank for rank, folders in enumerate(LAYERS) for folder in folders}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([A-Za-z0-9_]+)/')


def main() -> int:
    src = pathlib.Path(sys.argv[1])
    faults = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        folder = path.relative_to(src).parts[0]
        if folder not in RANK:
            continue
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if match and RANK.get(match.group(1), -1) > RANK[folder]:
                faults.append(f"{path.relative_to(src)}:{number}: {line.strip()}")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) reach up a layer", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
