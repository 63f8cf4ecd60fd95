#!/usr/bin/env bash
# Installs what building, testing and running the plant needs on a Debian
# machine: compiler, CMake, GoogleTest, Google Benchmark, GNU Octave with
# its MEX headers, and MPFR for the exp and pow tests. Installs only what is
# missing; uses sudo when not root.
set -euo pipefail

packages=(g++ make cmake libgtest-dev libgmock-dev libbenchmark-dev octave liboctave-dev)
# Windows and WebAssembly builds of the identity trace, run under Wine and Node
packages+=(g++-mingw-w64-x86-64-posix wine64 emscripten node-acorn nodejs)
# The plant console: Emscripten (above) builds the page's WebAssembly module;
# Chromium, its driver and Selenium run the page's tests.
packages+=(chromium chromium-driver python3-selenium)
# MPFR and GMP: the reference the exp and pow tests compare with (tests/numerics)
packages+=(libmpfr-dev libgmp-dev)
# plots of the Octave main job, drawn without a display
packages+=(gnuplot)
# plantsim command and datasets: command line, TOML, HDF5, MAT files, SHA-256, readers in tests,
# peak memory in the dataset benchmark
packages+=(pkg-config libcli11-dev libtomlplusplus-dev libhdf5-dev libmatio-dev libssl-dev python3-h5py python3-numpy time)
# Python package: extension, pip install in a venv, data frames, Dask, plots, monitoring example, pytest
packages+=(pybind11-dev python3-dev python3-numpy python3-pandas python3-matplotlib python3-sklearn python3-distributed python3-pytest python3-venv python3-pip python3-setuptools python3-wheel python3-scipy python3-h5py)

# plantsim serve (Modbus/TCP) and the real clients its tests drive it with
packages+=(libmodbus-dev python3-pymodbus mbpoll)
# fuzz targets: clang with libFuzzer and the sanitizers' runtimes
packages+=(clang libclang-rt-dev)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "installing: ${missing[*]}"
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "need root or sudo to install ${missing[*]}" >&2; exit 1; }
  as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q "${missing[@]}"
