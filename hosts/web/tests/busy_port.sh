#!/usr/bin/env bash
# The console's server on a port that another program holds: one line that
# says so, exit code 2, no traceback.
set -uo pipefail
serve="$1"
tmp="$(mktemp -d)"
holder=""
trap '[ -n "$holder" ] && kill "$holder" 2> /dev/null; rm -rf "$tmp"' EXIT
# A listener on a free loopback port, held while the server tries it.
/usr/bin/python3 -c '
import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(1)
print(s.getsockname()[1], flush=True); time.sleep(60)' > "$tmp/port" &
holder=$!
for _ in $(seq 1 200); do [ -s "$tmp/port" ] && break; sleep 0.02; done
port="$(cat "$tmp/port")"
timeout 20 /usr/bin/python3 "$serve" 127.0.0.1 "$port" "$tmp" > "$tmp/out" 2> "$tmp/err"
rc=$?
if [ $rc -ne 2 ] || ! grep -q "port $port on 127.0.0.1 is taken" "$tmp/err" || grep -q Traceback "$tmp/err" ||
   grep -q "http://" "$tmp/out"; then
  echo "FAIL: exit $rc; stdout: $(cat "$tmp/out"); stderr: $(cat "$tmp/err")"
  exit 1
fi

# Port 0: a free port, and the address printed is the one that answers.
/usr/bin/python3 "$serve" 127.0.0.1 0 "$tmp" > "$tmp/out0" 2> "$tmp/err0" &
server=$!
trap '[ -n "$holder" ] && kill "$holder" 2> /dev/null; kill "$server" 2> /dev/null; rm -rf "$tmp"' EXIT
echo hello > "$tmp/page.txt"
for _ in $(seq 1 200); do grep -q "http://" "$tmp/out0" && break; sleep 0.02; done
address="$(grep -o 'http://[^ ]*' "$tmp/out0")"
if [ -z "$address" ] || [ "$address" = "http://127.0.0.1:0/" ] ||
   [ "$(/usr/bin/python3 -c 'import sys, urllib.request; print(urllib.request.urlopen(sys.argv[1] + "page.txt").read().decode().strip())' "$address")" != hello ]; then
  echo "FAIL: port 0: stdout: $(cat "$tmp/out0"); stderr: $(cat "$tmp/err0")"
  exit 1
fi
echo "busy port and free port: passed"
