#!/usr/bin/env bash
# Lessons in the console against the plantsim command: every lesson of
# examples/lessons, loaded by the console's reader and run as the page runs
# it, gives the same CSV bytes as plantsim run on the same file, with its
# notes in time order. Then the alarms of the cooling failure: the
# separator coolant valve is flagged saturated a minute after it closes,
# and the reactor level's pre-alarm is raised, logged, before the trip, and
# acknowledged into the log.
#   lessons.sh PLANTSIM CONSOLE_SCRIPT LESSONS_DIR
set -euo pipefail
plantsim="$1" console="$2" lessons="$3"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

for f in "$lessons"/*.toml; do
  name="$(basename "$f" .toml)"
  "$console" --lesson "$f" > "$tmp/console.csv" 2> "$tmp/notes.txt"
  "$plantsim" run "$f" --csv "$tmp/run.csv" --summary "$tmp/run.json" > /dev/null
  if ! cmp "$tmp/run.csv" "$tmp/console.csv"; then
    echo "$name: the console's CSV differs from the run file"
    exit 1
  fi
  SUMMARY="$tmp/run.json" NOTES="$tmp/notes.txt" /usr/bin/python3 - << 'PY' || { echo "$name: notes"; exit 1; }
import json, os
with open(os.environ["SUMMARY"]) as f:
    expected = ["note: " + n["note"] for n in json.load(f)["scenario"]["notes"]]
with open(os.environ["NOTES"]) as f:
    shown = f.read().splitlines()
assert shown == expected and shown, (shown, expected)
PY
  echo "$name: same CSV ($(wc -l < "$tmp/run.csv") lines) and notes as plantsim run"
done

printf 'step 360\nvalve separator_coolant_valve 0\nstep 3600\nack 2\nlog\n' > "$tmp/cooling.txt"
"$console" "$tmp/cooling.txt" > "$tmp/out.txt"
# log STEP SOURCE KIND ITEM ...: alarm 19 is valve 11 saturated, alarm 2 the
# reactor level's pre-alarm; the trip comes after the script's 360 steps
# and the steps it reports.
/usr/bin/python3 - "$tmp/out.txt" << 'PY'
import sys
lines = open(sys.argv[1]).read().splitlines()
trip = 360 + int(next(l for l in lines if l.startswith("tripped after")).split()[2])
log = [l.split() for l in lines if l.startswith("log ")]
raised = {int(e[4]): int(e[1]) for e in reversed(log) if e[3] == "alarm" and e[2] == "plant" and e[7] == "3ff0000000000000"}
assert raised.get(19) == 361 + 60, raised  # the command held at 0 for more than 60 s
assert 2 in raised and trip - raised[2] >= 120, (raised, trip)
assert [e[3:5] for e in log if e[3] == "acknowledge"] == [["acknowledge", "2"]], log
print(f"pre-alarm of the reactor level {trip - raised[2]} s before the trip, acknowledged")
PY
