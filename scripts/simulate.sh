#!/usr/bin/env bash
# The main job: installs what is missing, builds the plug-ins (Release, in
# build/), and runs the plant in Octave from its base case under the base
# controller, until an operating limit trips or the simulated time is up.
#
#   scripts/simulate.sh [--hours H] [--fault K@T[-T2]]... [--open-loop]
#                       [--seed S] [--csv FILE] [--png FILE]
#
#   --hours H         simulated hours (default 48)
#   --fault K@T[-T2]  disturbance flag K (1-20) on from T hours, off again at
#                     T2 if given; may be repeated
#   --open-loop       hold the valve commands at the base case, no controller
#   --seed S          seed of the plant's random generator (1-4294967295)
#   --csv FILE        one row per simulated minute (default simulation.csv)
#   --png FILE        the key trends (default simulation.png)
#
# Prints key measurements every simulated hour and says whether, when and
# which limit tripped. Files are relative to the current folder.
# PLANT_BUILD_DIR chooses another build folder than build/. With
# PLANT_SIM_PREBUILT=1 the job runs the plug-ins already built in that folder
# and does no set-up, configuration or build (for the tests of a tree).
# A bad option or option value ends the job with exit code 2.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PLANT_BUILD_DIR:-$root/build}"

usage() {
  echo "usage: scripts/simulate.sh [--hours H] [--fault K@T[-T2]]... [--open-loop] [--seed S] [--csv FILE] [--png FILE]" >&2
  exit 2
}
hours=48 faults="" open_loop=0 seed="" csv=simulation.csv png=simulation.png
while [ $# -gt 0 ]; do
  case "$1" in
    --hours|--fault|--seed|--csv|--png)
      [ $# -ge 2 ] || { echo "simulate.sh: $1 needs a value" >&2; usage; }
      case "$1" in
        --hours) hours="$2" ;;
        --fault) faults="${faults:+$faults,}$2" ;;
        --seed) seed="$2" ;;
        --csv) csv="$2" ;;
        --png) png="$2" ;;
      esac
      shift 2 ;;
    --open-loop) open_loop=1; shift ;;
    -h|--help) sed -n '2,22p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "simulate.sh: unknown option $1" >&2; usage ;;
  esac
done

if [ "${PLANT_SIM_PREBUILT:-0}" != 1 ]; then
  "$root/scripts/setup.sh"
  jobs="$(nproc 2>/dev/null || echo 2)"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j "$jobs" --target plantstart_octave plantstep_octave plantcontrol_octave
fi

gateways="$build/gateways"
for p in plantstart plantstep plantcontrol; do
  if [ ! -f "$gateways/$p.mex" ]; then
    echo "simulate.sh: the Octave plug-in $gateways/$p.mex was not built (is liboctave-dev installed?)" >&2
    exit 1
  fi
done

# Arguments travel in the environment: no quoting of paths into Octave code.
# A refused option value ends the job with exit code 2, as a bad option does.
export PLANT_SIM_HOURS="$hours" PLANT_SIM_FAULTS="$faults" PLANT_SIM_OPEN_LOOP="$open_loop" \
  PLANT_SIM_SEED="$seed" PLANT_SIM_CSV="$csv" PLANT_SIM_PNG="$png" \
  PLANT_GATEWAY_DIR="$gateways" PLANT_EXAMPLES_DIR="$root/examples"
run="addpath(getenv('PLANT_GATEWAY_DIR')); addpath(getenv('PLANT_EXAMPLES_DIR')); e = @getenv;
try
  simulate('hours', e('PLANT_SIM_HOURS'), 'fault', e('PLANT_SIM_FAULTS'), ...
           'open_loop', e('PLANT_SIM_OPEN_LOOP'), 'seed', e('PLANT_SIM_SEED'), ...
           'csv', e('PLANT_SIM_CSV'), 'png', e('PLANT_SIM_PNG'));
catch err
  refused = {'simulate:hours', 'simulate:fault', 'simulate:seed', 'simulate:openLoop', 'simulate:fileName'};
  if ~any(strcmp(err.identifier, refused)), rethrow(err); end
  fprintf(2, 'simulate.sh: %s\n', regexprep(err.message, '^simulate: ', ''));
  exit(2);
end"
exec octave-cli --norc --quiet --no-history --eval "$run"
