#!/usr/bin/env bash
# Tests of the plant console:  scripts/test_console.sh [BUILD_DIR]
# Builds the WebAssembly module and the page in BUILD_DIR-web/, the native
# reference in BUILD_DIR-web-native/ (BUILD_DIR defaults to build/), and runs
# the console's tests (script errors, module against native,
# the page in headless Chromium). scripts/test.sh calls it after setup_tests.sh.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
jobs=$(( $(nproc 2>/dev/null || echo 2) < 6 ? $(nproc 2>/dev/null || echo 2) : 6 ))
# Debian's Emscripten finds its JavaScript parser on Node's module path.
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"

if command -v emcmake >/dev/null; then
  emcmake cmake -S "$root/hosts/web" -B "$build-web" -DCMAKE_BUILD_TYPE=Release
  cmake --build "$build-web" -j "$jobs"
else
  echo "test_console: emcmake not found: the WebAssembly tests will be skipped (scripts/setup_tests.sh installs emscripten)"
fi
cmake -S "$root/hosts/web" -B "$build-web-native" -DCMAKE_BUILD_TYPE=Release -DCONSOLE_WASM_DIR="$build-web"
cmake --build "$build-web-native" -j "$jobs"
ctest --test-dir "$build-web-native" --output-on-failure
# CTest shows no output of a skipped test: say here what a skip was for.
for tool in node /usr/bin/chromium /usr/bin/chromedriver; do
  command -v "$tool" >/dev/null || echo "test_console: $tool not found: the tests that need it were skipped (scripts/setup_tests.sh installs it)"
done
/usr/bin/python3 -c 'import selenium' 2>/dev/null ||
  echo "test_console: python3-selenium not found: the browser tests were skipped (scripts/setup_tests.sh installs it)"
