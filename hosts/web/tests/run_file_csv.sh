#!/usr/bin/env bash
# The console's CSV against the plantsim command's run file for the same
# closed-loop runs, a row every minute: a seed with a fault switched on after
# 600 steps and another after 1800; and a valve command by hand after 600
# steps (its loop goes to manual) with another loop to manual after 1800
# and back after 2700; and a variant of the controller (the console's
# controller line, the command's --controller) with a fault after 600 steps,
# given before the seed and after it.
# The two texts must be the same bytes.
#   run_file_csv.sh PLANTSIM CONSOLE_SCRIPT
set -euo pipefail
plantsim="$1" console="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# compare NAME 'COMMANDS AT MINUTE 10' 'AT 30' 'AT 45' PLANTSIM-RUN-OPTIONS...
# ($PRE: commands after the seed, before the first step; $FIRST: before the seed)
compare() {
  local name="$1" at10="$2" at30="$3" at45="$4"
  shift 4
  {
    printf '%bseed 4242\n%bcsv\n' "${FIRST:-}" "${PRE:-}"
    for minute in $(seq 1 60); do
      printf 'step 60\ncsv\n'
      [ "$minute" = 10 ] && printf '%b' "$at10"
      [ "$minute" = 30 ] && printf '%b' "$at30"
      [ "$minute" = 45 ] && printf '%b' "$at45"
    done
  } > "$tmp/script.txt"
  "$console" "$tmp/script.txt" > "$tmp/console.csv"
  "$plantsim" run --hours 1 --seed 4242 "$@" --csv "$tmp/run.csv" > /dev/null
  if ! cmp "$tmp/run.csv" "$tmp/console.csv"; then
    echo "$name: the console's CSV differs from the run file"
    diff <(tr ',' '\n' < "$tmp/run.csv") <(tr ',' '\n' < "$tmp/console.csv") | head -10
    exit 1
  fi
  echo "$name identical: $(wc -l < "$tmp/run.csv") lines"
}

# A change at T hours acts from step ceil(T * 3600): 600 / 3600 h is step 601.
compare faults 'fault 6 1\n' 'fault 13 1\n' '' \
  --fault 6@0.16666666666666666 --fault 13@0.5
compare valves 'valve 9 30\n' 'manual 2 1\n' 'manual 2 0\n' \
  --valve stripper_heating_valve=30@0.16666666666666666 --manual separator_level@0.5 --auto 2@0.75
settings=separator_temp.gain=x0.25,separator_temp.reset_h=x4,overrides=false
PRE="controller $settings\n" compare controller 'fault 12 1\n' '' '' \
  --fault 12@0.16666666666666666 --controller "$settings"
# The seed after the variant starts the session anew: the variant stays.
FIRST="controller $settings\n" compare controller_then_seed 'fault 12 1\n' '' '' \
  --fault 12@0.16666666666666666 --controller "$settings"
