#!/usr/bin/env bash
# Ctrl-C during a plantstep call of 2^31 - 1 steps (weeks of work): the
# call ends within a simulated hour with the error plantstep:interrupted,
# which the script catches, and the caller's arrays are as they were.
#   interrupt.sh OCTAVE_CLI GATEWAY_DIR
set -uo pipefail
octave="$1" gateways="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
cat > "$tmp/long_step.m" <<'M'
[t0, x0, dx0, y0, u0, p0] = plantstart(50);
x = x0; y = y0; u = u0; p = p0;
disp('stepping'); fflush(stdout);
try
  [x, dx, y, u, p] = plantstep(50, t0, x, y, u, 2147483647, p);
  disp('not interrupted');
catch err
  disp(err.identifier);
end
assert(isequal(x, x0) && isequal(y, y0) && isequal(u, u0) && isequal(p, p0), 'the arrays changed');
disp('unchanged');
M
"$octave" --norc --quiet --no-history --path "$gateways" --path "$tmp" --eval long_step > "$tmp/out" 2>&1 &
pid=$!
for _ in $(seq 1 300); do grep -q stepping "$tmp/out" && break; sleep 0.1; done
sleep 0.5
kill -INT "$pid"
for _ in $(seq 1 100); do kill -0 "$pid" 2> /dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2> /dev/null; then
  kill -KILL "$pid"
  echo "FAIL: plantstep went on for 10 s after SIGINT"
  exit 1
fi
wait "$pid"
grep -q "plantstep:interrupted" "$tmp/out" && grep -q unchanged "$tmp/out" || { echo "FAIL:"; cat "$tmp/out"; exit 1; }
echo "interrupted and unchanged"
