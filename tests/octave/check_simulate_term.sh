#!/usr/bin/env bash
# The main job stopped by SIGTERM in the middle of a run: it leaves no
# octave-workspace file, no temporary file and no half-written CSV in the
# folder it ran in, and an existing CSV of the same name is untouched.
#   check_simulate_term.sh SCRIPT BUILD_DIR
set -euo pipefail
script="$1" build="$2"
folder="$(mktemp -d)"
trap 'rm -rf "$folder"' EXIT
cd "$folder"
echo "an older run" >run.csv
PLANT_BUILD_DIR="$build" PLANT_SIM_PREBUILT=1 bash "$script" --hours 1000 --csv run.csv \
  --png run.png >out.txt 2>&1 &
job=$!
# Until the run is under way: rows, not only the header, reach its CSV. The
# moment the file appears is too early on a loaded machine: the file is
# opened a little before the run takes charge of removing it.
for _ in $(seq 600); do
  [ -f run.csv.tmp ] && [ "$(stat -c %s run.csv.tmp)" -gt 20000 ] && break
  sleep 0.1
done
[ -f run.csv.tmp ] || { echo "the run did not start:"; cat out.txt; exit 1; }
kill -TERM "$job"
status=0
wait "$job" || status=$?
[ "$status" -ne 0 ] || { echo "a stopped job exited 0"; exit 1; }
left="$(ls -A | grep -v '^out.txt$' | tr '\n' ' ')"
[ "$left" = "run.csv " ] || { echo "left in the folder: $left"; cat out.txt; exit 1; }
[ "$(cat run.csv)" = "an older run" ] || { echo "the older CSV was changed"; exit 1; }
echo "check_simulate_term: all checks passed"
