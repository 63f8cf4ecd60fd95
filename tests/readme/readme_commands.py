"""Runs the commands of the README and of every guide in docs/ that need no
one at the keyboard, and fails when one breaks.

    readme_commands.py README DOCS_DIR BUILD_DIR

A block of commands (indented four spaces) runs when the line before it,
blank lines aside, is `<!-- unattended -->` (shell),
`<!-- unattended python -->` or `<!-- unattended octave -->`. The shell
blocks run with bash -euo pipefail, the Python blocks with Debian's
interpreter, the Octave blocks with octave-cli. They run one after another
in one scratch folder, the README first and then the guides in name order,
so that a later block sees the files of an earlier one (the benchmark's
data cache included). In the folder, `build` is BUILD_DIR, every other
top-level entry of the repository (`examples`, `scripts`, `include`, ...)
is the repository's, and `venv/bin/python` and `venv/bin/plantsim` stand
for the documented install: the interpreter with the build tree's package
and the build's command (the install itself is not run). Octave blocks are skipped, and say so, when the build has no
Octave plug-ins or the machine no octave-cli.
"""
import os
import shutil
import subprocess
import sys
from pathlib import Path

MARKS = {"<!-- unattended -->": "shell", "<!-- unattended python -->": "python",
         "<!-- unattended octave -->": "octave"}


def blocks(page: Path):
    """(line number, kind, text) of every marked block."""
    lines = page.read_text().splitlines()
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
            raise SystemExit(f"{page}:{start - 1}: a mark with no indented block after it")
        found.append((start, kind, "\n".join(body).rstrip() + "\n"))
    return found


def scratch(root: Path, build: Path) -> Path:
    folder = build / "readme_commands"  # made anew each time; left for a look after a failure
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir()
    (folder / "build").symlink_to(build.resolve())
    for entry in root.iterdir():
        if entry.name not in ("build", "venv") and not entry.name.startswith("."):
            (folder / entry.name).symlink_to(entry)
    venv = folder / "venv" / "bin"
    venv.mkdir(parents=True)
    python = venv / "python"
    python.write_text(f'#!/bin/sh\nPYTHONPATH="{build.resolve() / "python"}" exec /usr/bin/python3 "$@"\n')
    python.chmod(0o755)
    command = venv / "plantsim"
    command.write_text(f'#!/bin/sh\nexec "{build.resolve() / "plantsim"}" "$@"\n')
    command.chmod(0o755)
    return folder


def octave_command(build: Path):
    """The octave-cli command line, or None when the build cannot run Octave blocks."""
    octave = shutil.which("octave-cli")
    if octave is None or not any((build / "gateways").glob("plantstep.mex*")):
        return None
    return [octave, "--norc", "--quiet", "--no-history", "--no-gui", "--eval"]


def pages(readme: Path, docs: Path):
    return [readme] + sorted(docs.glob("*.md"))


def main(readme: str, docs: str, build: str) -> int:
    readme_path = Path(readme).resolve()
    build_path = Path(build)
    folder = scratch(readme_path.parent, build_path)
    # The benchmark's data cache inside the scratch folder, not the user's.
    env = dict(os.environ, PYTHONPATH=str(build_path.resolve() / "python"), MPLBACKEND="Agg",
               PLANTSIM_BENCHMARK_CACHE=str(folder / "benchmark-cache"), OPENBLAS_NUM_THREADS="1")
    octave = octave_command(build_path)
    ran = 0
    for page in pages(readme_path, Path(docs).resolve()):
        name = page.relative_to(readme_path.parent) if readme_path.parent in page.parents else page
        for line, kind, text in blocks(page):
            if kind == "octave" and octave is None:
                print(f"{name}:{line}: octave block skipped: no octave-cli or no Octave plug-ins in {build}")
                continue
            command = {"shell": ["bash", "-euo", "pipefail", "-c", text],
                       "python": ["/usr/bin/python3", "-c", text]}.get(kind) or octave + [text]
            done = subprocess.run(command, cwd=folder, env=env, capture_output=True, text=True, timeout=600)
            if done.returncode != 0:
                print(f"{name}:{line}: the {kind} block failed (exit {done.returncode}):\n{text}")
                print("stdout:", done.stdout[-2000:], "\nstderr:", done.stderr[-4000:], sep="\n")
                return 1
            print(f"{name}:{line}: {kind} block ran")
            ran += 1
    if ran == 0:
        print(f"{readme} and {docs}: no block is marked unattended")
        return 1
    print(f"{ran} blocks of the README and the guides ran in {folder}")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
