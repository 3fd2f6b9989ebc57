#!/usr/bin/env python3
"""Fails when a file of the add-in includes a layer above its own.

The add-in's folders under zr_vx_core/ form a stack, lowest first:

    shell < host < {blocks, region} < neck < pipeline < command

A file may include its own layer and the layers below it. blocks and region sit side by side and
do not include each other; what both need lives below them. No live layer includes superseded
(the earlier generations), which may include any layer. Files directly in zr_vx_core/ (the entry
points of the loadable library) sit above every layer.

Usage: scripts/check_layers.py [ROOT]   (ROOT defaults to the checkout this script is in)
Prints one line per offending include and exits 1 when there is any.
"""
import pathlib
import re
import sys

RANK = {"shell": 0, "host": 1, "blocks": 2, "region": 2, "neck": 3, "pipeline": 4, "command": 5}
SUPERSEDED = "superseded"
INCLUDE = re.compile(r'^\s*#\s*include\s*"zr_vx_core/([^/"]+)/[^"]*"')
SOURCE_SUFFIXES = {".hpp", ".h", ".cpp", ".cc", ".ipp", ".inl"}


def problem(own, target):
    """Why a file of layer `own` may not include layer `target`, or None when it may."""
    if own == SUPERSEDED:
        return None
    if target == SUPERSEDED:
        return "a live layer includes superseded code"
    if target not in RANK:
        return f"unknown layer '{target}'"
    if RANK[target] > RANK[own]:
        return f"{own} includes the higher layer {target}"
    if RANK[target] == RANK[own] and target != own:
        return f"{own} and {target} do not include each other"
    return None


def main(argv):
    root = pathlib.Path(argv[1]) if len(argv) > 1 else pathlib.Path(__file__).resolve().parent.parent
    core = root / "zr_vx_core"
    if not core.is_dir():
        print(f"check_layers: no zr_vx_core/ under {root}", file=sys.stderr)
        return 2
    failures = []
    for path in sorted(core.rglob("*")):
        if not path.is_file() or path.suffix not in SOURCE_SUFFIXES:
            continue
        parts = path.relative_to(core).parts
        if len(parts) < 2:
            continue  # the entry points sit above every layer
        own = parts[0]
        if own not in RANK and own != SUPERSEDED:
            failures.append(f"{path.relative_to(root)}: folder '{own}' is not a layer")
            continue
        with path.open(encoding="utf-8", errors="replace") as text:
            for number, line in enumerate(text, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                why = problem(own, match.group(1))
                if why:
                    failures.append(f"{path.relative_to(root)}:{number}: {why}: {line.strip()}")
    for failure in failures:
        print(failure)
    if failures:
        print(f"check_layers: {len(failures)} include(s) break the layer order "
              "shell < host < {blocks, region} < neck < pipeline < command", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
