#!/usr/bin/env bash
# Installs what the Modbus/TCP server (plantsim serve) needs on a Debian
# machine, and nothing more: compiler and CMake, the plantsim command's
# libraries, libmodbus, and two clients to drive it with (mbpoll and
# Python's pymodbus, which the examples use). No Octave, no cross
# compilers, no browser. Installs only what is missing, without
# recommendations; uses sudo when not root. Then:
#   cmake -S . -B build -DCMAKE_BUILD_TYPE=Release && cmake --build build -j --target plantsim_cli
#
#   scripts/setup_server.sh [--list]   # --list: print the packages, install nothing
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# the plantsim command: compiler, CMake and its libraries
source "$root/scripts/command_packages.sh"
packages=("${command_packages[@]}")
# plantsim serve and its clients
packages+=(libmodbus-dev mbpoll python3-pymodbus)

if [ "${1:-}" = --list ]; then printf '%s\n' "${packages[@]}"; exit 0; fi
"$root/scripts/install_packages.sh" --no-install-recommends "${packages[@]}"
