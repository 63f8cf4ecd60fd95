#!/bin/sh
# Builds the benchmarks in Release and runs them; the binary ends with the
# figures (medians over the repetitions) and their ratios to the reference.
#
#   scripts/bench.sh [build dir] [extra benchmark options ...]
#
# Defaults: build dir build-bench next to this script's parent, 5
# repetitions. Further options go to the benchmark binary, for example
#   scripts/bench.sh build-bench --benchmark_filter='Step|Draws'
#   scripts/bench.sh build-bench --benchmark_repetitions=9
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build-bench"}
[ $# -gt 0 ] && shift

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target plant_bench -j"$(nproc)"

bin="$build/bench/plant_bench"
if [ ! -x "$bin" ]; then
  echo "plant_bench was not built (is Google Benchmark installed?)" >&2
  exit 1
fi

echo "machine: $(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p' | head -n1)"
exec "$bin" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@"
