#!/usr/bin/env python3
"""Fails when a file of the add-in includes a layer above its own.

The add-in's folders under zr_vx_core/ form a stack, lowest first:

    shell < host < {blocks, region} < neck < pipeline < command

A file may include its own layer and the layers below it. blocks and region sit side by side and
do not include each other; what both need lives below them. No live layer includes superseded
(the earlier generations), which may include any layer. Files directly in zr_vx_core/ (the entry
points of the loadable library) sit above every layer.

The tests follow the same order: a file under tests/<layer>/ may include the add-in's layers up
to its own, with the engine and the workbench (the host) below every layer, the superseded
generations above command and the command-line program (app) above all; what it includes from
tests/ (helpers, fixtures) counts with what that file includes in turn.

It then runs scripts/check_tolerances.py, which fails on a bare epsilon outside the layers'
tolerance tables.

Usage: scripts/check_layers.py [ROOT]   (ROOT defaults to the checkout this script is in)
Prints one line per offending include (and per bare epsilon) and exits 1 when there is any.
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


# The test layers, lowest first; blocks and region sit side by side.
TEST_RANK = {"engine": 0, "workbench": 1, "shell": 2, "host": 3, "blocks": 4, "region": 4,
             "neck": 5, "pipeline": 6, "command": 7, "superseded": 8, "app": 9}
ANY_INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
# What a test file's include needs, by the include's first folders.
NEEDS = {"zr_vantro_engine": "engine", "platform": "workbench", "product_config": "shell",
         "apps": "app"}


def include_layer(name):
    """The layer that an include of a product file needs, or None for a tests/ file."""
    parts = name.split("/")
    if parts[0] == "zr_vx_core":
        return parts[1] if len(parts) > 2 else "app"
    return NEEDS.get(parts[0])


def test_needs(root, path, memo, seen=()):
    """The layers a test file needs, its includes of tests/ files followed (path -> set)."""
    if path in memo:
        return memo[path]
    needs = set()
    memo[path] = needs
    with path.open(encoding="utf-8", errors="replace") as text:
        for line in text:
            match = ANY_INCLUDE.match(line)
            if not match:
                continue
            name = match.group(1)
            layer = include_layer(name)
            if layer:
                needs.add(layer)
                continue
            target = root / name if name.startswith("tests/") else path.parent / name
            if target.is_file() and target not in seen:
                needs |= test_needs(root, target, memo, seen + (path,))
    return needs


def test_problem(own, need):
    if need not in TEST_RANK:
        return f"unknown layer '{need}'"
    if TEST_RANK[need] > TEST_RANK[own]:
        return f"a test of {own} needs the higher layer {need}"
    if TEST_RANK[need] == TEST_RANK[own] and need != own:
        return f"a test of {own} needs {need}, which sits beside it"
    return None


def check_tests(root):
    tests = root / "tests"
    failures = []
    memo = {}
    for path in sorted(tests.rglob("*")):
        if not path.is_file() or path.suffix not in SOURCE_SUFFIXES:
            continue
        parts = path.relative_to(tests).parts
        own = parts[0]
        if len(parts) == 1 or own in ("support", "data"):
            continue  # what every program shares, and the helpers, counted where they are used
        if own not in TEST_RANK:
            failures.append(f"{path.relative_to(root)}: tests/{own}/ is no layer's folder")
            continue
        for need in sorted(test_needs(root, path, memo)):
            why = test_problem(own, need)
            if why:
                failures.append(f"{path.relative_to(root)}: {why}")
    return failures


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
    test_failures = check_tests(root) if (root / "tests").is_dir() else []
    for failure in failures + test_failures:
        print(failure)
    if test_failures:
        print(f"check_layers: {len(test_failures)} test file(s) outside their layer",
              file=sys.stderr)
    if failures:
        print(f"check_layers: {len(failures)} include(s) break the layer order "
              "shell < host < {blocks, region} < neck < pipeline < command", file=sys.stderr)
    return 1 if failures or test_failures else 0


if __name__ == "__main__":
    sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
    import check_tolerances

    layers = main(sys.argv)
    tolerances = check_tolerances.main(sys.argv)
    sys.exit(max(layers, tolerances))
