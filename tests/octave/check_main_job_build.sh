#!/usr/bin/env bash
# The main job from a new build folder, as on a fresh machine: it builds the
# plug-ins alone, and prints the plant's output but not the build's, which
# goes to <build>/main_job.log. A build by hand in the same folder
# afterwards, with no options, gets the command and the Python package too.
# A part turned off by its option is named in the closing "Left out" line.
#   check_main_job_build.sh SCRIPT
set -euo pipefail
script="$1"
root="$(cd "$(dirname "$script")/.." && pwd)"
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
[ -e build/plantsim ] && fail "the main job built more than the plug-ins"
[ "$(ls -A)" = "$(printf 'build\nerr.txt\nout.txt')" ] || fail "files left: $(ls -A | tr '\n' ' ')"

# The build by hand, as the library guide gives it, in the same folder.
cmake -S "$root" -B build -DCMAKE_BUILD_TYPE=Release >configure.txt 2>&1 || fail "configuring: $(cat configure.txt)"
left_out="$(grep "Left out of this build" configure.txt)"
case "$left_out" in
  *"plantsim command"* | *"Python package"*) fail "the configure after the main job: $left_out" ;;
esac
cmake --build build -j 2 --target plantsim_cli _plantsim >build.txt 2>&1 || fail "the build: $(tail -20 build.txt)"
build/plantsim --version | grep -q "^plantsim " || fail "build/plantsim --version after the main job"
PYTHONPATH=build/python /usr/bin/python3 -c "import plantsim" || fail "the Python package after the main job"

# A folder configured with parts off says so, with the option that turns each back on.
cmake -S "$root" -B off -DPLANT_BUILD_COMMAND=OFF -DPLANT_BUILD_PYTHON=OFF -DPLANT_BUILD_TESTS=OFF \
  -DPLANT_BUILD_BENCH=OFF -DPLANT_BUILD_GATEWAYS=OFF >configure.txt 2>&1 || fail "configuring with parts off"
left_out="$(grep "Left out of this build" configure.txt)"
for option in PLANT_BUILD_COMMAND PLANT_BUILD_PYTHON PLANT_BUILD_TESTS PLANT_BUILD_BENCH PLANT_BUILD_GATEWAYS; do
  case "$left_out" in *"-D$option=ON"*) ;; *) fail "'Left out' does not name $option: $left_out" ;; esac
done
echo "check_main_job_build: all checks passed"
