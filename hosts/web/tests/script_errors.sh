#!/usr/bin/env bash
# Bad command scripts: each is refused with exit code 2 and a message that
# names the line and what was wrong, natively and in the WebAssembly module
# alike (their C++ libraries read numbers differently; the script reader
# does not rely on them).
#   script_errors.sh PROGRAM [ARGS...]   runs PROGRAM ARGS... SCRIPT_FILE
# e.g. the native console_script, or: node run_script.js plantconsole.js.
# Exits 77 (skipped) when the program is the module and Node or it is missing.
set -uo pipefail
if [ "$1" = node ] && { ! command -v node > /dev/null || [ ! -f "${3:-}" ]; }; then
  echo "skipped: needs node and the WebAssembly module ${3:-} (scripts/setup.sh, then build-web)"
  exit 77
fi
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
passed=0 failed=0
check() {  # script text (printf %b), expected part of the message
  printf '%b' "$1" > "$tmp/script.txt"
  out="$("${program[@]}" "$tmp/script.txt" 2>&1)"
  rc=$?
  if [ $rc -eq 2 ] && [[ "$out" == *"$2"* ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: script '$1' gave exit $rc and: $out (wanted: $2)"
  fi
}
program=("$@")
cases=(
  'step 1\ncontroller separator_temp.gain=x0.25\n|script line 2 (controller): the controller variant acts from the start'
  'controller separator_temp.gian=1\n|script line 1 (controller): '"'"'separator_temp.gian=1'"'"': unknown controller parameter '"'"'gian'"'"''
  'controller separator_temp.gain=4.5\n|script line 1 (controller): controller separator_temp.gain: must have the base design'"'"'s sign'
  'step 10\nwarp 3\n|script line 2 (warp): unknown command'
  "step\n|script line 1: 'step' takes 1 numbers"
  'step -5\n|step count '"'"'-5'"'"' must be a whole number from 0'
  'step 1e300\n|must be a whole number from 0'
  'fault 21 1\n|script line 1 (fault)'
  'fault feed_9_loss 1\n|script line 1 (fault): fault unknown disturbance flag key '"'"'feed_9_loss'"'"''
  'step 1\nseed 5\n|the seed acts from the start'
  # A change logged but no step taken yet: the start is behind it as well.
  'fault 6 1\nseed 5\n|script line 2 (seed): the seed acts from the start'
  'manual 3 1\ncontroller separator_temp.gain=x0.25\n|script line 2 (controller): the controller variant acts from the start'
  'manual 3 1\nvalve 8 nan\n|script line 2 (valve): percent '"'"'nan'"'"' must be a finite decimal number'
  'manual 3 1\nvalve 8 100.5\n|is not a percentage from 0 to 100'
  'seed 0\n|must be a whole number from 1 to 4294967295'
  'restore\n|script line 1 (restore): snapshot: not a JSON document'
  'setpoint 99 1\n|script line 1 (setpoint)'
  'setpoint 6 -5\n|setpoint '"'"'production'"'"' must be from 10 to 30 m3/h, got -5'
  # Numbers as the two C++ libraries' streams would read them differently.
  'step 0x10\n|step count '"'"'0x10'"'"' must be a whole number'
  'step 0x1p3\n|step count '"'"'0x1p3'"'"' must be a whole number'
  'step 10abc\n|step count '"'"'10abc'"'"' must be a whole number'
  'step 1e3\n|step count '"'"'1e3'"'"' must be a whole number'
  'manual 3 1\nvalve 8 0x1e\n|percent '"'"'0x1e'"'"' must be a finite decimal number'
  'manual 3 1\nvalve 8 1e999\n|percent '"'"'1e999'"'"' must be a finite decimal number'
  'setpoint 1 inf\n|value '"'"'inf'"'"' must be a finite decimal number'
  # Whole numbers where whole numbers are meant.
  'fault 6.9 1\n|fault '"'"'6.9'"'"' must be a whole number'
  'manual 3.7 1\n|loop '"'"'3.7'"'"' must be a whole number'
  'fault 6 2\n|on/off '"'"'2'"'"' must be a whole number from 0 to 1'
  'seed 12.5\n|seed '"'"'12.5'"'"' must be a whole number'
  # Nothing after the numbers a command takes; lines end at LF or CR LF only.
  "fault 6 1 junk\n|script line 1: 'fault' takes 2 numbers"
  "print now\n|script line 1: 'print' takes 0 numbers"
  'step 5\0step 7\n|script line 1: a NUL character'
  'step 5\rstep 7\n|script line 1: a carriage return that does not end the line'
  'step 5\r\nstep 5\r\nwarp\r\n|script line 3 (warp): unknown command'
)
# Every command with a number too few names what it takes.
for usage in 'step 1 (STEPS)' 'seed 1 (SEED)' 'controller 1 (SETTINGS)' 'fault 2 (FLAG 0|1)' \
             'manual 2 (LOOP 0|1)' 'valve 2 (VALVE PERCENT)' 'setpoint 2 (SETPOINT VALUE)' \
             'intensity 2 (FLAG SIZE)' 'noise 2 (MEAS_SCALE ANALYZER_SCALE)' 'ack 1 (ALARM)'; do
  read -r cmd count what <<< "$usage"
  short="$cmd"
  [ "$count" = 2 ] && short="$cmd 1"
  cases+=("$short\n|script line 1: '$cmd' takes $count numbers $what")
done
for c in "${cases[@]}"; do
  text="${c%%|*}" word="${c#*|}"
  check "$text" "$word"
done
echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
