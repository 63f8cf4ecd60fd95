#!/usr/bin/env bash
# Installs what the main job (scripts/simulate.sh) needs on a Debian
# machine, and nothing more: compiler, make, CMake, the header-only JSON
# library the plant's library writes its JSON with, GNU Octave with its MEX
# headers, gnuplot to draw the figures without a display, the fonts Octave
# draws with, Ghostscript, which turns the figures into PNG, JPEG or PDF,
# and epstool, which gives an EPS figure its bounding box.
# Installs only what is missing, without recommendations; uses sudo when
# not root. The test command installs the rest (scripts/setup_tests.sh).
#
#   scripts/setup.sh [--list]   # --list: print the packages, install nothing
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(g++ make cmake nlohmann-json3-dev octave liboctave-dev gnuplot-nox fonts-freefont-otf ghostscript epstool)

if [ "${1:-}" = --list ]; then printf '%s\n' "${packages[@]}"; exit 0; fi
"$root/scripts/install_packages.sh" --no-install-recommends "${packages[@]}"
