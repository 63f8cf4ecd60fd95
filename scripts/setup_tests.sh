#!/usr/bin/env bash
# Installs what building and testing the whole project needs on a Debian
# machine, beyond what the main job needs (scripts/setup.sh, run first):
# GoogleTest, Google Benchmark, MPFR, the plantsim command's libraries, the
# Python package's, the Windows and WebAssembly toolchains and the browser
# of the console's tests, libmodbus with the Modbus clients of the server's
# tests, and clang for the fuzz targets. Installs only what is missing;
# uses sudo when not root.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

"$root/scripts/setup.sh"

packages=(libgtest-dev libgmock-dev libbenchmark-dev)
# Octave as a user has it (with its recommendations); gnuplot as the tests have had it
packages+=(octave gnuplot)
# Windows and WebAssembly builds of the identity trace, run under Wine and Node
packages+=(g++-mingw-w64-x86-64-posix wine64 emscripten node-acorn nodejs)
# The plant console: Emscripten (above) builds the page's WebAssembly module;
# Chromium, its driver and Selenium run the page's tests.
packages+=(chromium chromium-driver python3-selenium)
# MPFR and GMP: the reference the exp and pow tests compare with (tests/numerics)
packages+=(libmpfr-dev libgmp-dev)
# plantsim command and datasets: command line, TOML, HDF5, MAT files, SHA-256, readers in tests,
# peak memory in the dataset benchmark
source "$root/scripts/command_packages.sh"
packages+=("${command_packages[@]}" python3-h5py python3-numpy time)
# Python package: extension, pip install in a venv, data frames, Dask, plots, monitoring example, pytest
packages+=(pybind11-dev python3-dev python3-numpy python3-pandas python3-matplotlib python3-sklearn python3-distributed python3-pytest python3-venv python3-pip python3-setuptools python3-wheel python3-scipy python3-h5py)
# the dataset cluster test's hosts: network namespaces, veth pairs and a bridge
packages+=(iproute2)
# run files opened with named dimensions in the Python tests
packages+=(python3-xarray python3-h5netcdf)
# plantsim serve (Modbus/TCP) and the real clients its tests drive it with
packages+=(libmodbus-dev python3-pymodbus mbpoll)
# fuzz targets of the readers and the Modbus server's requests (scripts/fuzz.sh):
# clang with libFuzzer and the sanitizers' runtimes
packages+=(clang libclang-rt-dev)

"$root/scripts/install_packages.sh" "${packages[@]}"
