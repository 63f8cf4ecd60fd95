"""The plantsim command, as pip installs it: the `plantsim` script on the
environment's PATH runs the command built with the package
(plantsim/bin/plantsim), or, in the build tree (PYTHONPATH=build/python),
the build's own build/plantsim. Arguments, standard streams and the exit
code are the command's own."""
import os
import sys
from pathlib import Path


def executable() -> Path:
    """The command's path: the installed package's, else the build tree's."""
    here = Path(__file__).resolve().parent
    for candidate in (here / "bin" / "plantsim", here.parent.parent / "plantsim"):
        if candidate.is_file() and os.access(candidate, os.X_OK):
            return candidate
    raise FileNotFoundError(f"the plantsim command is not in {here / 'bin'}: reinstall the package "
                            "(pip install --no-build-isolation .) or build it (cmake --build build)")


def main() -> int:
    try:
        command = executable()
    except FileNotFoundError as e:
        print(f"plantsim: {e}", file=sys.stderr)
        return 1
    os.execv(command, [str(command)] + sys.argv[1:])
    return 1  # not reached: execv replaces this process


if __name__ == "__main__":
    sys.exit(main())
