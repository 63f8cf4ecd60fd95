#!/usr/bin/env bash
# The WebAssembly module under Node against the native build: the same
# command script must give the same output, byte for byte.
#   identity.sh NATIVE_CONSOLE_SCRIPT WASM_MODULE SCRIPT
# Exits 77 (skipped) where Node or the module is missing.
set -euo pipefail
native="$1" module="$2" script="$3"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
if ! command -v node >/dev/null || [ ! -f "$module" ]; then
  echo "skipped: needs node and the WebAssembly module $module (scripts/setup_tests.sh, then build-web)"
  exit 77
fi
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
"$native" "$script" > "$tmp/native"
node "$here/run_script.js" "$module" "$script" > "$tmp/wasm"
if ! cmp -s "$tmp/native" "$tmp/wasm"; then
  echo "WebAssembly and native outputs differ:"
  diff "$tmp/native" "$tmp/wasm" | head -20
  exit 1
fi
echo "identical: $(wc -l < "$tmp/native") lines of $script"
