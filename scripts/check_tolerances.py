#!/usr/bin/env python3
"""Fails when a bare epsilon appears outside the tolerance tables, or one value in two tables.

Every small threshold of the engine, the add-in and the program has a name that says what it
guards, in one table per layer: zr_vantro_engine/tolerances.hpp, whose first section holds the
thresholds every layer shares, and zr_vx_core/<layer>/tolerances.hpp. This check reads every
other C++ file under zr_vantro_engine/, zr_vx_core/ and apps/ (comments and string literals left
out) and reports
- each floating literal written with a negative exponent (1e-9, 2.5E-07) or as a decimal below
  0.001 (0.0001);
- each division by a literal above 1000 (perimeter / 2000.0), a factor below 0.001 that derives
  one length or tolerance from another.
Name the value in the layer's table instead. It also reports a value below 0.001 that more than
one table writes: such a value is one shared threshold, written once, and the other tables name
it by its shared name.

Usage: scripts/check_tolerances.py [ROOT]   (ROOT defaults to the checkout this script is in)
Prints one line per finding and exits 1 when there is any.
"""
import pathlib
import re
import sys

FOLDERS = ("zr_vantro_engine", "zr_vx_core", "apps")
TABLE = "tolerances.hpp"
SOURCE_SUFFIXES = {".hpp", ".h", ".cpp", ".cc", ".ipp", ".inl"}
EPSILON = re.compile(r"(?<![\w.])(\d+(?:\.\d*)?[eE]-\d+|\.\d+[eE]-\d+|0\.000\d*)(?![\w.])")
# A division by a number literal (not by a variable, a call or a bracket).
DIVISOR = re.compile(r"(?<![/*])/\s*(\d+(?:\.\d*)?(?:[eE][+]?\d+)?|\.\d+)(?![\w.(])")
# A value a table writes: `NAME = LITERAL;`.
TABLE_VALUE = re.compile(r"constexpr\s+\w+\s+(\w+)\s*=\s*([-+]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][-+]?\d+)?)\s*;")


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
        for match in DIVISOR.finditer(code):
            if float(match.group(1)) > 1000.0:
                found.append((number, "/ " + match.group(1), line.strip()))
    return found


def table_values(path):
    """(line number, name, value) for each literal value below 0.001 that the table writes."""
    text = code_only(path.read_text(encoding="utf-8", errors="replace"))
    found = []
    for number, code in enumerate(text.split("\n"), 1):
        for match in TABLE_VALUE.finditer(code):
            value = float(match.group(2))
            if 0.0 < abs(value) < 0.001:
                found.append((number, match.group(1), value))
    return found


def values_in_several_tables(root, tables):
    """One line per value below 0.001 that more than one table writes."""
    written = {}
    for table in tables:
        for number, name, value in table_values(table):
            written.setdefault(value, []).append(f"{table.relative_to(root)}:{number} {name}")
    return [f"{value:g} is written by more than one table ({', '.join(places)}); write it once, in the shared "
            "section of zr_vantro_engine/tolerances.hpp, and name it there"
            for value, places in sorted(written.items())
            if len({place.split(":")[0] for place in places}) > 1]


def main(argv):
    root = pathlib.Path(argv[1]) if len(argv) > 1 else pathlib.Path(__file__).resolve().parent.parent
    failures = []
    tables = []
    for folder in FOLDERS:
        base = root / folder
        if not base.is_dir():
            print(f"check_tolerances: no {folder}/ under {root}", file=sys.stderr)
            return 2
        for path in sorted(base.rglob("*")):
            if not path.is_file() or path.suffix not in SOURCE_SUFFIXES:
                continue
            if path.name == TABLE:
                tables.append(path)
                continue
            for number, literal, line in bare_epsilons(path):
                failures.append(f"{path.relative_to(root)}:{number}: bare epsilon {literal}: {line}")
    shared = values_in_several_tables(root, tables)
    for failure in failures + shared:
        print(failure)
    if failures:
        print(f"check_tolerances: {len(failures)} bare epsilon(s); name each in its layer's tolerances.hpp",
              file=sys.stderr)
    if shared:
        print(f"check_tolerances: {len(shared)} value(s) written by more than one table", file=sys.stderr)
    return 1 if failures or shared else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
