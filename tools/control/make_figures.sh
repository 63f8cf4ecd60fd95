#!/bin/sh
# Makes the figures of docs/control.md: runs control_trace for no
# disturbance, each flag alone from 1 h and a production setpoint change of
# -10 % at 10 h (48 h each, in parallel), then plots them with Debian's
# matplotlib.
#
#   tools/control/make_figures.sh [build dir=build]
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-"$root/build"}
cmake --build "$build" --target control_trace -j 6 >/dev/null
csv=$(mktemp -d)
trap 'rm -rf "$csv"' EXIT
"$build/control_trace" "$csv/none.csv" 48 0 >/dev/null &
"$build/control_trace" "$csv/production_step.csv" 48 0 0 -0.1 >/dev/null &
for f in $(seq 1 20); do
  "$build/control_trace" "$csv/flag_$f.csv" 48 "$f" >/dev/null &
  [ $((f % 6)) -eq 0 ] && wait
done
wait
mkdir -p "$root/docs/figures"
/usr/bin/python3 "$root/tools/control/plot_control.py" "$csv" "$root/docs/figures"
