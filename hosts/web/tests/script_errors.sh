#!/usr/bin/env bash
# Bad command scripts: each is refused with exit code 2 and a message that
# names the line and what was wrong.
set -uo pipefail
program="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
passed=0 failed=0
check() {  # script text, expected part of the message
  printf '%b' "$1" > "$tmp/script.txt"
  out="$("$program" "$tmp/script.txt" 2>&1)"
  rc=$?
  if [ $rc -eq 2 ] && [[ "$out" == *"$2"* ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: script '$1' gave exit $rc and: $out (wanted: $2)"
  fi
}
check 'step 10\nwarp 3\n' 'script line 2 (warp): unknown command'
check 'step\n' "script line 1: 'step' takes 1 numbers"
check 'step -5\n' "step count must be a number from 0"
check 'step 1e300\n' "step count must be a number from 0"
check 'fault 21 1\n' "script line 1 (fault)"
check 'step 1\nseed 5\n' "the seed acts from the start"
check 'manual 3 1\nvalve 8 nan\n' "script line 2: 'valve' takes 2 numbers"
check 'manual 3 1\nvalve 8 100.5\n' "is not a percentage from 0 to 100"
check 'seed 0\n' "a seed is a whole number from 1 to 4294967295"
check 'restore\n' "a console snapshot has exactly"
check 'setpoint 99 1\n' "script line 1 (setpoint)"
echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
