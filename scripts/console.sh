#!/usr/bin/env bash
# Builds the plant console (the plant and its controller in WebAssembly, and
# the page) if needed and serves it on this machine:
#   scripts/console.sh [--port N] [--host ADDR] [--build-only]
# Serves on 127.0.0.1 unless --host names another address, on port 8765
# unless --port names another; --port 0 takes a free one. The address is
# printed. The page is
# static: build-web/dist/ works from any web server as it is.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
port=8765
host=127.0.0.1
serve=1
while [ $# -gt 0 ]; do
  case "$1" in
    --port) [ $# -ge 2 ] || { echo "console.sh: --port needs a number" >&2; exit 2; }; port="$2"; shift 2 ;;
    --host) [ $# -ge 2 ] || { echo "console.sh: --host needs an address" >&2; exit 2; }; host="$2"; shift 2 ;;
    --build-only) serve=0; shift ;;
    -h|--help) sed -n 2,8p "$0"; exit 0 ;;
    *) echo "console.sh: unknown option '$1'; allowed are --port N, --host ADDR, --build-only" >&2; exit 2 ;;
  esac
done
if ! [[ "$port" =~ ^[0-9]+$ ]] || [ "${#port}" -gt 5 ] || [ "$port" -gt 65535 ]; then
  echo "console.sh: --port '$port' is not a port number 1..65535 (or 0 for a free one)" >&2
  exit 2
fi

"$root/scripts/setup_console.sh"
# Debian's Emscripten finds its JavaScript parser on Node's module path.
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"
jobs=$(( $(nproc 2>/dev/null || echo 2) < 6 ? $(nproc 2>/dev/null || echo 2) : 6 ))
if [ ! -f "$root/build-web/CMakeCache.txt" ]; then
  emcmake cmake -S "$root/hosts/web" -B "$root/build-web" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$root/build-web" -j "$jobs" >/dev/null
[ "$serve" = 1 ] || exit 0

exec /usr/bin/python3 "$root/hosts/web/serve.py" "$host" "$port" "$root/build-web/dist"
