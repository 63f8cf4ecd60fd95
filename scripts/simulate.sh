#!/usr/bin/env bash
# The main job: installs what is missing (scripts/setup.sh: compiler, CMake,
# Octave, gnuplot), builds the plug-ins (Release, in build/), and runs the
# plant in Octave from its base case under the base controller, until an
# operating limit trips or the simulated time is up.
#
#   scripts/simulate.sh [--hours H] [--fault K@T[-T2]]... [--setpoint NAME=V@T]...
#                       [--valve K=V@T]... [--manual LOOP@T]... [--auto LOOP@T]...
#                       [--open-loop] [--seed S] [--sample SECONDS]
#                       [--csv FILE] [--png FILE]
#
#   --hours H           simulated hours, more than 0, at most 100000 (default 48)
#   --fault K@T[-T2]    disturbance flag K (1-20) on from T hours, off again
#                       at T2 if given
#   --setpoint NAME=V@T controller setpoint NAME to V (in its unit) at T
#   --valve K=V@T       valve command K (1-12) to V percent at T; in closed
#                       loop the loop that writes it goes to manual
#   --manual LOOP@T     controller loop LOOP (key or 1-12) to manual at T
#   --auto LOOP@T       loop LOOP back to automatic at T
#   --open-loop         hold the valve commands at the base case, no controller
#   --seed S            seed of the plant's random generator (1-4294967295)
#   --sample SECONDS    model seconds between CSV rows (whole, default 60)
#   --csv FILE          the samples (default simulation.csv; '' for none)
#   --png FILE          the key trends (default simulation.png; '' for none);
#                       .png, .jpg, .svg, .pdf or .eps
#
# The change options may be repeated. A change at T acts before the next
# step from step index ceil(T*3600), as in plantsim run.
# Prints key measurements every simulated hour and says whether, when and
# which limit tripped. Files are relative to the current folder. The set-up
# and the build print only their outcome; their output goes to
# <build>/main_job.log, shown when they fail.
# PLANT_BUILD_DIR chooses another build folder than build/. With
# PLANT_SIM_PREBUILT=1 the job runs the plug-ins already built in that folder
# and does no set-up, configuration or build (for the tests of a tree).
# A bad option or option value ends the job with exit code 2.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PLANT_BUILD_DIR:-$root/build}"

usage() {
  echo "usage: scripts/simulate.sh [--hours H] [--fault K@T[-T2]]... [--setpoint NAME=V@T]..." \
       "[--valve K=V@T]... [--manual LOOP@T]... [--auto LOOP@T]... [--open-loop] [--seed S]" \
       "[--sample SECONDS] [--csv FILE] [--png FILE]" >&2
  exit 2
}
hours=48 faults="" setpoints="" valves="" manual="" auto="" open_loop=0 seed="" sample=60
csv=simulation.csv png=simulation.png
while [ $# -gt 0 ]; do
  case "$1" in
    --hours|--fault|--setpoint|--valve|--manual|--auto|--seed|--sample|--csv|--png)
      [ $# -ge 2 ] || { echo "simulate.sh: $1 needs a value" >&2; usage; }
      case "$1" in
        --hours) hours="$2" ;;
        --fault) faults="${faults:+$faults,}$2" ;;
        --setpoint) setpoints="${setpoints:+$setpoints,}$2" ;;
        --valve) valves="${valves:+$valves,}$2" ;;
        --manual) manual="${manual:+$manual,}$2" ;;
        --auto) auto="${auto:+$auto,}$2" ;;
        --seed) seed="$2" ;;
        --sample) sample="$2" ;;
        --csv) csv="$2" ;;
        --png) png="$2" ;;
      esac
      shift 2 ;;
    --open-loop) open_loop=1; shift ;;
    -h|--help) awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "${BASH_SOURCE[0]}"; exit 0 ;;
    *) echo "simulate.sh: unknown option $1" >&2; usage ;;
  esac
done

if [ "${PLANT_SIM_PREBUILT:-0}" != 1 ]; then
  mkdir -p "$build"
  log="$build/main_job.log"
  : >"$log"
  failed() {
    echo "simulate.sh: $1 failed; its output ($log):" >&2
    cat "$log" >&2
    exit 1
  }
  PLANT_SETUP_LOG="$log" "$root/scripts/setup.sh" || exit 1
  jobs="$(nproc 2>/dev/null || echo 2)"
  # The folder is configured as a build by hand would configure it, parts
  # whose libraries are missing left out, and only the plug-ins are built:
  # a later "cmake -S . -B build" and "cmake --build build" in the same
  # folder then build the command, the Python package and the tests too.
  echo "building the Octave plug-ins in $build ..."
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >>"$log" 2>&1 ||
    failed "configuring"
  cmake --build "$build" -j "$jobs" --target plantstart_octave plantstep_octave plantcontrol_octave \
    >>"$log" 2>&1 || failed "the build"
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
# A stopped job (SIGTERM, SIGHUP) leaves no octave-workspace file behind.
export PLANT_SIM_HOURS="$hours" PLANT_SIM_FAULTS="$faults" PLANT_SIM_SETPOINTS="$setpoints" \
  PLANT_SIM_VALVES="$valves" PLANT_SIM_MANUAL="$manual" PLANT_SIM_AUTO="$auto" \
  PLANT_SIM_OPEN_LOOP="$open_loop" PLANT_SIM_SEED="$seed" PLANT_SIM_SAMPLE="$sample" \
  PLANT_SIM_CSV="$csv" PLANT_SIM_PNG="$png" \
  PLANT_GATEWAY_DIR="$gateways" PLANT_EXAMPLES_DIR="$root/examples"
run="crash_dumps_octave_core(false); sigterm_dumps_octave_core(false); sighup_dumps_octave_core(false);
addpath(getenv('PLANT_GATEWAY_DIR')); addpath(getenv('PLANT_EXAMPLES_DIR')); e = @getenv;
try
  simulate('hours', e('PLANT_SIM_HOURS'), 'fault', e('PLANT_SIM_FAULTS'), ...
           'setpoint', e('PLANT_SIM_SETPOINTS'), 'valve', e('PLANT_SIM_VALVES'), ...
           'manual', e('PLANT_SIM_MANUAL'), 'auto', e('PLANT_SIM_AUTO'), ...
           'open_loop', e('PLANT_SIM_OPEN_LOOP'), 'seed', e('PLANT_SIM_SEED'), ...
           'sample', e('PLANT_SIM_SAMPLE'), 'csv', e('PLANT_SIM_CSV'), 'png', e('PLANT_SIM_PNG'));
catch err
  % Every simulate: error but these refuses an option value before the run.
  not_refusals = {'simulate:noPlugins', 'simulate:option', 'simulate:csv', 'simulate:file', ...
                  'simulate:figureTool'};
  if ~strncmp(err.identifier, 'simulate:', 9) || any(strcmp(err.identifier, not_refusals))
    rethrow(err);
  end
  fprintf(2, 'simulate.sh: %s\n', regexprep(err.message, '^simulate: ', ''));
  exit(2);
end"
exec octave-cli --norc --quiet --no-history --eval "$run"
