#!/usr/bin/env bash
# The main job: installs what is missing, builds the plug-ins (Release, in
# build/), and runs the plant in Octave from its base case with the valve
# commands held, until an operating limit trips or the simulated time is up.
#
#   scripts/simulate.sh [hours=6] [csvfile=simulation.csv]
#
# Prints key measurements every ten simulated minutes, says whether and when
# a limit tripped, and writes one row per simulated minute (time_h,
# meas_1..41, mv_1..12, state_1..50) to csvfile, relative to the current
# folder. PLANT_BUILD_DIR chooses another build folder than build/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
hours="${1:-6}"
csv="${2:-simulation.csv}"
jobs="$(nproc 2>/dev/null || echo 2)"
build="${PLANT_BUILD_DIR:-$root/build}"

"$root/scripts/setup.sh"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$jobs" --target plantstart_octave plantstep_octave

gateways="$build/gateways"
if [ ! -f "$gateways/plantstep.mex" ] || [ ! -f "$gateways/plantstart.mex" ]; then
  echo "simulate.sh: the Octave plug-ins were not built (is liboctave-dev installed?)" >&2
  exit 1
fi

# Arguments travel in the environment: no quoting of paths into Octave code.
export PLANT_SIM_HOURS="$hours" PLANT_SIM_CSV="$csv" PLANT_GATEWAY_DIR="$gateways" \
  PLANT_EXAMPLES_DIR="$root/examples"
exec octave-cli --norc --quiet --no-history --eval \
  "addpath(getenv('PLANT_GATEWAY_DIR')); addpath(getenv('PLANT_EXAMPLES_DIR')); simulate(getenv('PLANT_SIM_HOURS'), getenv('PLANT_SIM_CSV'));"
