#!/usr/bin/env bash
# The test command: installs what is missing, builds the project, and runs
# the whole suite (model and library tests, bit-identity of -O0 against -O3
# -march=native, the golden digests, the installed-package consumer, the
# heap-allocation check, tests through Octave, the Python package's tests
# with pytest, a short run of each fuzz target), then builds the model again
# with AddressSanitizer and UndefinedBehaviorSanitizer and runs its tests
# there.
#
# Build folders: PLANT_BUILD_DIR (default build/ in the checkout, or a
# folder under TMPDIR when the checkout is read-only) and
# PLANT_SANITIZE_BUILD_DIR (default the same name with -sanitize).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc 2>/dev/null || echo 2)"

build="${PLANT_BUILD_DIR:-}"
if [ -z "$build" ]; then
  if [ -w "$root" ]; then build="$root/build"; else build="${TMPDIR:-/tmp}/plantsim-build-$(id -u)"; fi
fi
sanitize="${PLANT_SANITIZE_BUILD_DIR:-$build-sanitize}"

"$root/scripts/setup_tests.sh"

# Everything on, also in a build folder the main job configured for the
# plug-ins alone.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPLANT_BUILD_COMMAND=ON \
  -DPLANT_BUILD_TESTS=ON -DPLANT_BUILD_BENCH=ON -DPLANT_BUILD_PYTHON=ON -DPLANT_BUILD_GATEWAYS=ON
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" -j "$jobs" --output-on-failure
"$root/scripts/test_console.sh" "$build"

# The Python package, as built in $build/python, with Debian's interpreter.
# pytest exits 5 when it collects no test: that is a failure here too.
PYTHONPATH="$build/python" PLANT_BUILD_DIR="$build" PYTHONDONTWRITEBYTECODE=1 \
  /usr/bin/python3 -m pytest -q -p no:cacheprovider "$root/hosts/python/tests"

# The fuzz targets, a few seconds each (clang, libFuzzer, ASan, UBSan).
"$root/scripts/fuzz.sh" "$build-fuzz" 3

# The plug-ins are left out here: Octave cannot load sanitized plug-ins.
cmake -S "$root" -B "$sanitize" -DCMAKE_BUILD_TYPE=Debug -DPLANT_SANITIZE=ON \
  -DPLANT_BUILD_GATEWAYS=OFF -DPLANT_BUILD_BENCH=OFF -DPLANT_BUILD_PYTHON=OFF
cmake --build "$sanitize" -j "$jobs"
ctest --test-dir "$sanitize" -j "$jobs" --output-on-failure
