#!/usr/bin/env bash
# The console's CSV against the plantsim command's run file for the same
# closed-loop run: a seed, a fault switched on after 600 steps and another
# after 1800, a row every minute. The two texts must be the same bytes.
#   run_file_csv.sh PLANTSIM CONSOLE_SCRIPT
set -euo pipefail
plantsim="$1" console="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
{
  printf 'seed 4242\ncsv\n'
  for minute in $(seq 1 60); do
    printf 'step 60\ncsv\n'
    [ "$minute" = 10 ] && printf 'fault 6 1\n'
    [ "$minute" = 30 ] && printf 'fault 13 1\n'
  done
} > "$tmp/script.txt"
"$console" "$tmp/script.txt" > "$tmp/console.csv"
# A fault at T hours acts from step ceil(T * 3600): 600 / 3600 h is step 601.
"$plantsim" run --hours 1 --seed 4242 --fault 6@0.16666666666666666 --fault 13@0.5 \
  --csv "$tmp/run.csv" > /dev/null
if ! cmp "$tmp/run.csv" "$tmp/console.csv"; then
  diff <(tr ',' '\n' < "$tmp/run.csv") <(tr ',' '\n' < "$tmp/console.csv") | head -10
  exit 1
fi
echo "identical: $(wc -l < "$tmp/run.csv") lines"
