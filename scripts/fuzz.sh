#!/usr/bin/env bash
# The fuzz targets (fuzz/): builds them with clang, libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer in BUILD_DIR (default
# build-fuzz/ in the checkout) and runs each for SECONDS (default 3) from
# its seed inputs in fuzz/corpus. A crash, a sanitizer report or an
# exception a reader should not throw fails the run; libFuzzer leaves the
# input that did it in BUILD_DIR/findings/.
#   scripts/fuzz.sh [BUILD_DIR] [SECONDS]
# Longer runs: BUILD_DIR/fuzz_TARGET -max_total_time=600 CORPUS_DIR fuzz/corpus/TARGET
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build-fuzz}"
seconds="${2:-3}"
jobs=$(( $(nproc 2>/dev/null || echo 2) < 4 ? $(nproc 2>/dev/null || echo 2) : 4 ))
CC=clang CXX=clang++ cmake -S "$root/fuzz" -B "$build" > /dev/null
cmake --build "$build" -j "$jobs"
mkdir -p "$build/findings"
targets=(scenario_toml grid_toml packed_state console_script console_snapshot)
# The Modbus server's request handler, built where libmodbus is found.
if [ -x "$build/fuzz_modbus_request" ]; then targets+=(modbus_request); fi
for target in "${targets[@]}"; do
  corpus="$(mktemp -d)"
  # stdin is /dev/null: a grid naming /dev/stdin as its base reads nothing.
  if ! "$build/fuzz_$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
      -artifact_prefix="$build/findings/$target-" "$corpus" "$root/fuzz/corpus/$target" \
      < /dev/null > "$build/fuzz_$target.log" 2>&1; then
    tail -40 "$build/fuzz_$target.log"
    echo "fuzz: $target failed (log: $build/fuzz_$target.log)"
    rm -rf "$corpus"
    exit 1
  fi
  echo "fuzz: $target: $(grep -o 'Done [0-9]* runs' "$build/fuzz_$target.log" | tail -1) in ${seconds} s, clean"
  rm -rf "$corpus"
done
