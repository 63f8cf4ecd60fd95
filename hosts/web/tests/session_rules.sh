#!/usr/bin/env bash
# The console's session rules through the native console_script:
# - a trip on the last step of a piece is reported (seed 20 with the reactor
#   cooling shut by hand trips on step 180, the last of the piece 101-180);
# - after it no step is taken and the clock and readings hold until a start;
# - the event log comes back with a snapshot, bit for bit.
#   session_rules.sh CONSOLE_SCRIPT
set -euo pipefail
program="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

printf 'seed 20\nmanual 1 1\nvalve 10 0\nstep 100\nstep 80\nprint\nstep 10\nstep 3600\nprint\n' > "$tmp/trip.txt"
"$program" "$tmp/trip.txt" > "$tmp/trip.out"
grep -qx 'tripped after 80 steps' "$tmp/trip.out" || fail "the trip on the last step of a piece was not reported: $(head -3 "$tmp/trip.out")"
[ "$(grep -c '^tripped after' "$tmp/trip.out")" = 1 ] || fail "a trip was reported more than once"
prints=$(grep -c '^steps' "$tmp/trip.out")
[ "$prints" = 2 ] || fail "expected two prints, got $prints"
# Both prints, every reading and the clock, are the same: nothing moved.
first=$(awk '/^steps/{n++} n==1' "$tmp/trip.out" | grep -v '^tripped')
second=$(awk '/^steps/{n++} n==2' "$tmp/trip.out")
[ "$first" = "$second" ] || fail "the session moved after the trip"
grep -qx 'steps 180' "$tmp/trip.out" || fail "the trip is not at step 180"

printf 'seed 7\nfault 6 1\nstep 30\nmanual 3 1\nvalve 8 25\nsetpoint 4 2800\nstep 30\nlog\nsnapshot\nstart\nstep 5\nrestore\nlog\n' > "$tmp/log.txt"
"$program" "$tmp/log.txt" > "$tmp/log.out"
entries=$(grep -c '^log' "$tmp/log.out")
[ "$entries" = 8 ] || fail "expected 4 log entries before and after the restore, got $entries lines"
[ "$(grep '^log' "$tmp/log.out" | head -4)" = "$(grep '^log' "$tmp/log.out" | tail -4)" ] ||
  fail "the event log changed through a snapshot"
echo "session rules hold"
