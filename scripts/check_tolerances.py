#!/usr/bin/env python3
"""Fails when a bare epsilon appears outside the tolerance tables.

Every small threshold of the engine and the add-in has a name that says what it guards, in one
table per layer: zr_vantro_engine/tolerances.hpp and zr_vx_core/<layer>/tolerances.hpp. This
check reads every other C++ file under zr_vantro_engine/ and zr_vx_core/ (comments and string
literals left out) and reports each floating literal written with a negative exponent (1e-9,
2.5E-07) or as a decimal below 0.001 (0.0001). Name the value in the layer's table instead.

Usage: scripts/check_tolerances.py [ROOT]   (ROOT defaults to the checkout this script is in)
Prints one line per bare epsilon and exits 1 when there is any.
"""
import pathlib
import re
import sys

FOLDERS = ("zr_vantro_engine", "zr_vx_core")
TABLE = "tolerances.hpp"
SOURCE_SUFFIXES = {".hpp", ".h", ".cpp", ".cc", ".ipp", ".inl"}
EPSILON = re.compile(r"(?<![\w.])(\d+(?:\.\d*)?[eE]-\d+|\.\d+[eE]-\d+|0\.000\d*)(?![\w.])")


def code_only(text):
    """The text with comments and string and character literals blanked (line breaks kept)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
        elif text[i] == '"' or (text[i] == "'" and not (i > 0 and text[i - 1].isalnum())):
            if text[i] == '"' and i > 0 and text[i - 1] == "R":  # raw string R"d(...)d"
                open_paren = text.find("(", i)
                delimiter = ")" + text[i + 1:open_paren] + '"'
                j = text.find(delimiter, open_paren)
                j = n if j < 0 else j + len(delimiter)
            else:
                j = i + 1
                while j < n and text[j] != text[i] and text[j] != "\n":
                    j += 2 if text[j] == "\\" else 1
                j += 1
        else:
            out.append(text[i])
            i += 1
            continue
        out.append("".join(c if c == "\n" else " " for c in text[i:j]))
        i = j
    return "".join(out)


def bare_epsilons(path):
    """(line number, literal, line) for each bare epsilon of the file."""
    text = path.read_text(encoding="utf-8", errors="replace")
    found = []
    for number, (code, line) in enumerate(zip(code_only(text).split("\n"), text.split("\n")), 1):
        for match in EPSILON.finditer(code):
            found.append((number, match.group(1), line.strip()))
    return found


def main(argv):
    root = pathlib.Path(argv[1]) if len(argv) > 1 else pathlib.Path(__file__).resolve().parent.parent
    failures = []
    for folder in FOLDERS:
        base = root / folder
        if not base.is_dir():
            print(f"check_tolerances: no {folder}/ under {root}", file=sys.stderr)
            return 2
        for path in sorted(base.rglob("*")):
            if not path.is_file() or path.suffix not in SOURCE_SUFFIXES or path.name == TABLE:
                continue
            for number, literal, line in bare_epsilons(path):
                failures.append(f"{path.relative_to(root)}:{number}: bare epsilon {literal}: {line}")
    for failure in failures:
        print(failure)
    if failures:
        print(f"check_tolerances: {len(failures)} bare epsilon(s); name each in its layer's tolerances.hpp",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
