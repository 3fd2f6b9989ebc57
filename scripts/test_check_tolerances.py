#!/usr/bin/env python3
"""Checks check_tolerances.py on a checkout of a few files that hold each kind of finding.

Usage: scripts/test_check_tolerances.py   (exits 1 and names the case when the check misjudges one)
"""
import contextlib
import io
import pathlib
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import check_tolerances  # noqa: E402

ENGINE_TABLE = """namespace zr_vantro_engine {
inline constexpr double WELD_TOLERANCE = 1e-9;
inline constexpr double LOCAL_MARGIN = WELD_TOLERANCE;
}
"""


def run(files):
    """(exit code, printed lines) of the check over a checkout holding `files` (path -> text)."""
    with tempfile.TemporaryDirectory() as root:
        base = pathlib.Path(root)
        for folder in check_tolerances.FOLDERS:
            (base / folder).mkdir()
        for path, text in {"zr_vantro_engine/tolerances.hpp": ENGINE_TABLE, **files}.items():
            (base / path).parent.mkdir(parents=True, exist_ok=True)
            (base / path).write_text(text)
        out = io.StringIO()
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(io.StringIO()):
            code = check_tolerances.main(["check_tolerances.py", root])
        return code, out.getvalue().splitlines()


CASES = [
    # (name, files, whether the check fails, a text every finding line holds)
    ("a named threshold passes", {"zr_vx_core/host/a.cpp": "double f(double x) { return x * WELD_TOLERANCE; }\n"},
     False, None),
    ("a bare exponent in the add-in", {"zr_vx_core/host/a.cpp": "double f() { return 1e-9; }\n"}, True, "1e-9"),
    ("a bare decimal in the program", {"apps/zrvantro/a.cpp": "double f() { return 0.0005; }\n"}, True, "0.0005"),
    ("a division by a literal above 1000", {"zr_vx_core/region/a.cpp": "double f(double p) { return p / 2000.0; }\n"},
     True, "/ 2000.0"),
    ("a division by 1000 or less passes", {"zr_vx_core/region/a.cpp": "double f(double p) { return p / 400.0; }\n"},
     False, None),
    ("literals in comments and strings pass",
     {"zr_vx_core/host/a.cpp": '// 1e-9 and p / 2000.0\nconst char* s = "0.0001";\n'}, False, None),
    ("one value in two tables",
     {"zr_vx_core/host/tolerances.hpp": "inline constexpr double OWN_FLOOR = 1e-09;\n"}, True, "1e-09"),
    ("a table naming the shared value passes",
     {"zr_vx_core/host/tolerances.hpp": "inline constexpr double OWN_FLOOR = WELD_TOLERANCE;\n"}, False, None),
    ("a value of one table only passes",
     {"zr_vx_core/host/tolerances.hpp": "inline constexpr double OWN_STEP = 2e-06;\n"}, False, None),
]


def main():
    failed = []
    for name, files, fails, text in CASES:
        code, lines = run(files)
        if (code != 0) != fails or (fails and not any(text in line for line in lines)):
            failed.append(f"{name}: exit {code}, printed {lines}")
    for f in failed:
        print("test_check_tolerances:", f)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
