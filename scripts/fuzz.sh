#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/) with clang, libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer, and runs each for PLANT_FUZZ_SECONDS
# (default 20) from its seed corpus. A crash, a sanitizer report or a
# failed check stops it with the input that caused it.
#
#   scripts/fuzz.sh [build folder]     (default: build-fuzz beside build/)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-${PLANT_FUZZ_BUILD_DIR:-$root/build-fuzz}}"
seconds="${PLANT_FUZZ_SECONDS:-20}"
jobs="$(nproc 2>/dev/null || echo 2)"

CXX=clang++ CC=clang cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPLANT_SANITIZE=ON -DPLANT_BUILD_FUZZ=ON -DPLANT_BUILD_TESTS=OFF -DPLANT_BUILD_BENCH=OFF \
  -DPLANT_BUILD_GATEWAYS=OFF -DPLANT_BUILD_PYTHON=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target fuzz_modbus_request >/dev/null

for target in modbus_request; do
  corpus="$build/fuzz-corpus/$target"
  mkdir -p "$corpus"
  cp -n "$root/fuzz/corpus/$target/"* "$corpus/"
  echo "fuzzing $target for $seconds s"
  "$build/fuzz/fuzz_${target}" -max_total_time="$seconds" -max_len=300 -print_final_stats=1 \
    -artifact_prefix="$build/" "$corpus" 2>&1 | grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb)|ERROR|SUMMARY|Done" || true
  test "${PIPESTATUS[0]}" -eq 0
done
