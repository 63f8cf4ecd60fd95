#!/usr/bin/env bash
# The test command: installs what is missing, builds the project, and runs
# the whole suite (model tests, bit-identity of -O0 against -O3
# -march=native, heap-allocation check, tests through Octave), then builds
# the model again with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs its tests there.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc 2>/dev/null || echo 2)"

"$root/scripts/setup.sh"

cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$root/build" -j "$jobs"
ctest --test-dir "$root/build" -j "$jobs" --output-on-failure
"$root/scripts/test_console.sh"

# The plug-ins are left out here: Octave cannot load sanitized plug-ins.
cmake -S "$root" -B "$root/build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DPLANT_SANITIZE=ON \
  -DPLANT_BUILD_GATEWAYS=OFF -DPLANT_BUILD_BENCH=OFF
cmake --build "$root/build-sanitize" -j "$jobs"
ctest --test-dir "$root/build-sanitize" -j "$jobs" --output-on-failure
