"""Runs the README's commands that need no one at the keyboard and fail
when one breaks.

    readme_commands.py README BUILD_DIR

A block of commands (indented four spaces) runs when the line before it,
blank lines aside, is `<!-- unattended -->` (shell) or
`<!-- unattended python -->`. The shell blocks run with bash -euo pipefail,
the Python blocks with Debian's interpreter, one after another in one
scratch folder, in the README's order, so that a later block sees the files
of an earlier one (the benchmark's data cache included). In the folder, `build` is BUILD_DIR, `examples` the
repository's, and `venv/bin/python` stands for the documented install: the
interpreter with the build tree's package (the install itself is not run).
"""
import os
import shutil
import subprocess
import sys
from pathlib import Path

MARKS = {"<!-- unattended -->": "shell", "<!-- unattended python -->": "python"}


def blocks(readme: Path):
    """(line number, kind, text) of every marked block."""
    lines = readme.read_text().splitlines()
    found, i = [], 0
    while i < len(lines):
        kind = MARKS.get(lines[i].strip())
        i += 1
        if kind is None:
            continue
        while i < len(lines) and not lines[i].strip():
            i += 1
        start, body = i + 1, []
        while i < len(lines) and (lines[i].startswith("    ") or not lines[i].strip()):
            body.append(lines[i][4:])
            i += 1
        if not body:
            raise SystemExit(f"{readme}:{start - 1}: a mark with no indented block after it")
        found.append((start, kind, "\n".join(body).rstrip() + "\n"))
    return found


def scratch(root: Path, build: Path) -> Path:
    folder = build / "readme_commands"  # made anew each time; left for a look after a failure
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir()
    (folder / "build").symlink_to(build.resolve())
    (folder / "examples").symlink_to(root / "examples")
    venv = folder / "venv" / "bin"
    venv.mkdir(parents=True)
    python = venv / "python"
    python.write_text(f'#!/bin/sh\nPYTHONPATH="{build.resolve() / "python"}" exec /usr/bin/python3 "$@"\n')
    python.chmod(0o755)
    return folder


def main(readme: str, build: str) -> int:
    readme_path = Path(readme).resolve()
    folder = scratch(readme_path.parent, Path(build))
    # The benchmark's data cache inside the scratch folder, not the user's.
    env = dict(os.environ, PYTHONPATH=str(Path(build).resolve() / "python"), MPLBACKEND="Agg",
               PLANTSIM_BENCHMARK_CACHE=str(folder / "benchmark-cache"))
    found = blocks(readme_path)
    if not found:
        print(f"{readme}: no block is marked unattended")
        return 1
    for line, kind, text in found:
        command = ["bash", "-euo", "pipefail", "-c", text] if kind == "shell" else ["/usr/bin/python3", "-c", text]
        done = subprocess.run(command, cwd=folder, env=env, capture_output=True, text=True, timeout=600)
        if done.returncode != 0:
            print(f"{readme}:{line}: the {kind} block failed (exit {done.returncode}):\n{text}")
            print("stdout:", done.stdout[-2000:], "\nstderr:", done.stderr[-4000:], sep="\n")
            return 1
        print(f"{readme}:{line}: {kind} block ran")
    print(f"{len(found)} README blocks ran in {folder}")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
