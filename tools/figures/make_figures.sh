#!/bin/sh
# Remakes every figure of docs/figures from fixed seeds and records each in
# docs/figures/manifest.json with the build it was made from.
#
#   tools/figures/make_figures.sh [build dir=build]
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-"$root/build"}" && pwd)
cmake --build "$build" --target plantsim_cli _plantsim control_trace -j 4 >/dev/null
export PYTHONPATH="$build/python"
"$root/tools/control/make_figures.sh" "$build"
/usr/bin/python3 "$root/tools/figures/run_figure.py" "$root/docs/figures/run.png"
/usr/bin/python3 "$root/examples/monitor.py" --cache "$build/benchmark" --out "$build/monitor" \
  --figure "$root/docs/figures/monitor.png"
/usr/bin/python3 "$root/tools/figures/figures.py" record --plantsim "$build/plantsim" \
  control_no_disturbance.png control_production_step.png control_flags_pressure.png \
  control_flags_production.png control_flags_reactor_level.png run.png monitor.png
