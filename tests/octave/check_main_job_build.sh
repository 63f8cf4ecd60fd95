#!/usr/bin/env bash
# The main job from a new build folder, as on a fresh machine: it configures
# the plug-ins alone (no command, tests, benchmarks or Python package),
# builds them, and prints the plant's output but not the build's, which
# goes to <build>/main_job.log.
#   check_main_job_build.sh SCRIPT
set -euo pipefail
script="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "check_main_job_build: $*" >&2; exit 1; }
cd "$work"
status=0
PLANT_BUILD_DIR="$work/build" bash "$script" --hours 0.05 --csv '' --png '' >out.txt 2>err.txt || status=$?
[ "$status" -eq 0 ] || fail "the main job failed ($status): $(cat out.txt err.txt)"
grep -q "^No operating limit tripped within 0.05 h" out.txt || fail "no run in the output: $(cat out.txt)"
if grep -Eq '^\[ *[0-9]+%\]|^-- |Built target|Scanning dependencies' out.txt err.txt; then
  fail "build output in the job's output: $(cat out.txt err.txt)"
fi
grep -q "Built target plantcontrol_octave" build/main_job.log || fail "the log lacks the build"
for option in PLANT_BUILD_COMMAND PLANT_BUILD_TESTS PLANT_BUILD_BENCH PLANT_BUILD_PYTHON; do
  grep -q "^$option:BOOL=OFF$" build/CMakeCache.txt || fail "$option is not off in the main job's build"
done
[ "$(ls -A)" = "$(printf 'build\nerr.txt\nout.txt')" ] || fail "files left: $(ls -A | tr '\n' ' ')"
echo "check_main_job_build: all checks passed"
