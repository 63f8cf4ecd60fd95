#!/usr/bin/python3
"""Puts the register map that `plantsim serve --map` prints into
docs/modbus.md, between its two map markers.

    scripts/modbus_map.py build/plantsim          # rewrite the table
    scripts/modbus_map.py build/plantsim --check  # exit 1 when it differs
"""
import pathlib
import subprocess
import sys

BEGIN = "<!-- register map: made by scripts/modbus_map.py, do not edit -->\n"
END = "<!-- end of register map -->\n"
DOC = pathlib.Path(__file__).resolve().parent.parent / "docs" / "modbus.md"


def main():
    exe, check = sys.argv[1], "--check" in sys.argv[2:]
    table = subprocess.run([exe, "serve", "--map"], check=True, capture_output=True, text=True).stdout
    text = DOC.read_text()
    head, rest = text.split(BEGIN, 1)
    _, tail = rest.split(END, 1)
    made = head + BEGIN + table + END + tail
    if made == text:
        return 0
    if check:
        print(f"{DOC}: the register map differs from `plantsim serve --map`; "
              f"remake it with scripts/modbus_map.py {exe}", file=sys.stderr)
        return 1
    tmp = DOC.with_name(DOC.name + ".tmp")
    tmp.write_text(made)
    tmp.replace(DOC)
    return 0


if __name__ == "__main__":
    sys.exit(main())
