#!/usr/bin/env bash
# Installs what the Python package and the plantsim command need on a Debian
# machine, and nothing more: compiler and CMake, the command's libraries
# (CLI11, toml++, HDF5, matio, OpenSSL), pybind11 and the Python headers,
# and the Debian Python packages the package uses (numpy, pandas,
# matplotlib, scikit-learn, Dask, h5py) with pip, venv, setuptools and
# wheel to install it. No Octave, no cross compilers, no browser.
# Installs only what is missing, without recommendations; uses sudo when
# not root. Then:
#   /usr/bin/python3 -m venv --system-site-packages venv
#   venv/bin/pip install --no-build-isolation .   # the package and the plantsim command
#
#   scripts/setup_python.sh [--list]   # --list: print the packages, install nothing
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# the plantsim command and the dataset library the package binds: compiler, CMake and its libraries
source "$root/scripts/command_packages.sh"
packages=("${command_packages[@]}")
# the extension module and the Python packages it uses
packages+=(pybind11-dev python3-dev python3-numpy python3-pandas python3-matplotlib python3-sklearn
           python3-distributed python3-h5py)
# installing it into a virtual environment without a package index
packages+=(python3-venv python3-pip python3-setuptools python3-wheel)

if [ "${1:-}" = --list ]; then printf '%s\n' "${packages[@]}"; exit 0; fi
"$root/scripts/install_packages.sh" --no-install-recommends "${packages[@]}"
