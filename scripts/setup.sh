#!/usr/bin/env bash
# Installs what the main job (scripts/simulate.sh) needs on a Debian
# machine, and nothing more: compiler, make, CMake, GNU Octave with its MEX
# headers, gnuplot to draw the figures without a display, the fonts Octave
# draws with, and Ghostscript, which turns the figures into PNG or JPEG.
# Installs only what is missing, without recommendations; uses sudo when
# not root. The test command installs the rest (scripts/setup_tests.sh).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(g++ make cmake octave liboctave-dev gnuplot-nox fonts-freefont-otf ghostscript)

"$root/scripts/install_packages.sh" --no-install-recommends "${packages[@]}"
