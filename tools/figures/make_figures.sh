#!/bin/sh
# Remakes the figures of docs/figures from fixed seeds and records each in
# docs/figures/manifest.json with the build it was made from.
#
#   tools/figures/make_figures.sh [build dir=build] [control|run|monitor|options]...
#
# Without a figure set, all four: the control figures (tools/control/
# make_figures.sh), the run figure of the README, the monitor figure
# (examples/monitor.py on the benchmark, its runs cached in the build folder)
# and the figures of the plant options (docs/options.md, the fault-size
# dataset made in the build folder).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-"$root/build"}" && pwd)
[ $# -gt 0 ] && shift
sets=${*:-control run monitor options}
cmake --build "$build" --target plantsim_cli _plantsim control_trace -j 4 >/dev/null
export PYTHONPATH="$build/python"
figures=""
for set in $sets; do
  case "$set" in
    control)
      "$root/tools/control/make_figures.sh" "$build"
      figures="$figures control_no_disturbance.png control_production_step.png"
      figures="$figures control_flags_pressure.png control_flags_production.png control_flags_reactor_level.png" ;;
    run)
      /usr/bin/python3 "$root/tools/figures/run_figure.py" "$root/docs/figures/run.png"
      figures="$figures run.png" ;;
    monitor)
      /usr/bin/python3 "$root/examples/monitor.py" --cache "$build/benchmark" --out "$build/monitor" \
        --figure "$root/docs/figures/monitor.png"
      figures="$figures monitor.png" ;;
    options)
      /usr/bin/python3 "$root/tools/figures/plot_options.py" "$root/docs/figures"
      /usr/bin/python3 "$root/examples/fault_size.py" --data "$build/fault_size" \
        --out "$root/docs/figures/fault_size.png" --table "$build/fault_size.csv"
      figures="$figures options_step.png options_walk.png options_stiction.png options_noise_seeds.png"
      figures="$figures fault_size.png" ;;
    *) echo "make_figures: unknown figure set '$set'; allowed: control, run, monitor, options" >&2; exit 2 ;;
  esac
done
# shellcheck disable=SC2086
/usr/bin/python3 "$root/tools/figures/figures.py" record --plantsim "$build/plantsim" $figures
