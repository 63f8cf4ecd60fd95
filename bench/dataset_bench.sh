#!/usr/bin/env bash
# Dataset benchmarks of the plantsim command (figures in bench/README.md):
#   1. throughput of examples/faults.toml (faults 0..20 x 2 seeds, 48 h,
#      3-minute sampling, fault from 8 h) on N jobs against one job;
#   2. writing cost of one run at 3-minute and 1-second sampling (dataset_bench);
#   3. peak resident memory of a 1-second-sampled 48-h grid of every signal
#      group in HDF5, one run per job.
#
#   bench/dataset_bench.sh [build dir] [N jobs, default all cores] [scratch folder]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build-bench}"
jobs="${2:-$(nproc)}"
scratch="${3:-$(mktemp -d)}"
mkdir -p "$scratch"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$build" --target plantsim_cli dataset_bench -j"$(nproc)" > /dev/null
plantsim="$build/plantsim"

echo "machine: $(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p' | head -n1), load $(cut -d' ' -f1-3 /proc/loadavg)"

wall() {  # seconds of one command
  local t0 t1
  t0=$(date +%s.%N)
  "$@" > /dev/null 2>&1
  t1=$(date +%s.%N)
  awk "BEGIN { print $t1 - $t0 }"
}

echo "== throughput: examples/faults.toml (42 runs of 48 h)"
one=$(wall "$plantsim" dataset "$root/examples/faults.toml" --out "$scratch/t1" --jobs 1 --force)
many=$(wall "$plantsim" dataset "$root/examples/faults.toml" --out "$scratch/tn" --jobs "$jobs" --force)
cmp -s "$scratch/t1/manifest.csv" "$scratch/tn/manifest.csv" && same=yes || same=NO
awk -v one="$one" -v many="$many" -v jobs="$jobs" -v same="$same" 'BEGIN {
  printf "1 job: %.2f s (%.0f simulated h/s); %d jobs: %.2f s (%.0f simulated h/s); speed-up %.2f = %.2f N; manifests identical: %s\n",
    one, 2016 / one, jobs, many, 2016 / many, one / many, one / many / jobs, same }'
rm -rf "$scratch/t1" "$scratch/tn"

echo "== writing cost of one 48-h run"
"$build/bench/dataset_bench" 180 meas,mv 9 "$scratch"
"$build/bench/dataset_bench" 1 meas,mv,state,clean,disturbances,setpoints 5 "$scratch"

echo "== peak memory: 1-s sampling, every group, HDF5, $jobs runs of 48 h on $jobs jobs"
faults=$(seq -s, 0 $((jobs - 1)))
cat > "$scratch/memory.toml" << TOML
format = "hdf5"
[base]
hours = 48
sample_s = 1
record = ["meas", "mv", "state", "clean", "disturbances", "setpoints"]
[axes]
faults = [$faults]
onsets_h = [8]
TOML
/usr/bin/time -f '%M' -o "$scratch/rss.txt" "$plantsim" dataset "$scratch/memory.toml" \
  --out "$scratch/memory" --jobs "$jobs" --force > /dev/null 2>&1
echo "peak resident memory $(($(cat "$scratch/rss.txt") / 1024)) MB; files $(du -sh "$scratch/memory" | cut -f1)"
rm -rf "$scratch/memory"
