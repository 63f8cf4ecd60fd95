#!/usr/bin/env bash
# Installs what building and serving the plant console needs on a Debian
# machine, and nothing more: CMake, Emscripten, which compiles the plant
# and its controller to WebAssembly (it brings its own compiler), the
# JSON and TOML headers the module compiles with, and Python, which serves
# the page. No Octave, no Windows toolchain, no
# browser: open the page in the browser you have. Installs only what is
# missing, without recommendations; uses sudo when not root. Then:
#   scripts/console.sh
#
#   scripts/setup_console.sh [--list]   # --list: print the packages, install nothing
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(make cmake emscripten node-acorn nodejs nlohmann-json3-dev libtomlplusplus-dev python3)

if [ "${1:-}" = --list ]; then printf '%s\n' "${packages[@]}"; exit 0; fi
"$root/scripts/install_packages.sh" --no-install-recommends "${packages[@]}"
