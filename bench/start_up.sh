#!/usr/bin/env bash
# Start-up of the plantsim command, two builds side by side in one run
# (figures in bench/README.md): the shared libraries each process has
# mapped at its exit (read from its own /proc/self/maps by
# tests/cli/maps_at_exit.cpp, preloaded) and the wall-clock time of
# `plantsim --version`, of a 0.9-h run writing CSV and of a one-run HDF5
# dataset, by hyperfine: both builds in one invocation, on one machine.
#
#   bench/start_up.sh BEFORE_PLANTSIM AFTER_PLANTSIM [scratch folder]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
before="$(realpath "$1")"
after="$(realpath "$2")"
scratch="${3:-$(mktemp -d)}"
mkdir -p "$scratch"
cd "$scratch"
command -v hyperfine > /dev/null || { echo "needs hyperfine (apt-get install hyperfine)" >&2; exit 1; }
c++ -O2 -shared -fPIC "$root/tests/cli/maps_at_exit.cpp" -o maps_at_exit.so

echo "machine: $(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p' | head -n1), load $(cut -d' ' -f1-3 /proc/loadavg)"
printf 'format = "hdf5"\n[base]\nhours = 0.05\n[axes]\nfaults = [0]\n' > one.toml

# Shared libraries mapped at exit, the preloaded check itself left out.
libraries() {  # PLANTSIM ARGS...
  rm -rf one
  PLANT_MAPS_OUT="$PWD/maps.txt" LD_PRELOAD="$PWD/maps_at_exit.so" "$@" > /dev/null 2>&1
  awk '$6 ~ /\.so/ && $6 !~ /maps_at_exit/ { print $6 }' maps.txt | sort -u | wc -l
}
echo "== shared libraries mapped at exit: before / after"
for args in "--version" "run --hours 0.9 --csv run.csv" "dataset one.toml --out one"; do
  # shellcheck disable=SC2086
  echo "plantsim $args: $(libraries "$before" $args) / $(libraries "$after" $args)"
done

echo "== wall-clock time"
hyperfine -N --warmup 20 --runs 300 --export-json version.json \
  -n "before --version" "$before --version" -n "after --version" "$after --version" 2>&1 | grep -v '^ *$'
hyperfine -N --warmup 5 --runs 100 --export-json run.json \
  -n "before run 0.9 h CSV" "$before run --hours 0.9 --csv run.csv" \
  -n "after run 0.9 h CSV" "$after run --hours 0.9 --csv run.csv" 2>&1 | grep -v '^ *$'
hyperfine -N --warmup 5 --runs 100 --prepare "rm -rf one" --export-json dataset.json \
  -n "before dataset, 1 HDF5 run of 0.05 h" "$before dataset one.toml --out one" \
  -n "after dataset, 1 HDF5 run of 0.05 h" "$after dataset one.toml --out one" 2>&1 | grep -v '^ *$'
echo "== medians, ms: before / after (ratio)"
/usr/bin/python3 - version.json run.json dataset.json <<'PY'
import json, sys
for name in sys.argv[1:]:
    before, after = (r["median"] * 1000 for r in json.load(open(name))["results"])
    print(f"{name[:-5]}: {before:.1f} / {after:.1f} ({before / after:.2f}x)")
PY
