#!/usr/bin/env bash
# The Python user's install, as the Python guide gives it: a virtual
# environment over Debian's packages and pip without a package index. It
# gives the package and the plantsim command on the environment's PATH,
# whose exit codes are the command's. Works on a copy of the sources (pip
# writes its build folder beside them). About a minute on four cores.
#   check_pip_install.sh SOURCE_DIR
set -euo pipefail
root="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "check_pip_install: $*" >&2; exit 1; }
tar -C "$root" --exclude='./build*' --exclude='./.git' --exclude='./venv' -cf - . | (mkdir "$work/src" && tar -C "$work/src" -xf -)
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
(cd "$work/src" && PLANT_BUILD_JOBS=4 "$work/venv/bin/pip" install -q --no-build-isolation . >"$work/pip.txt" 2>&1) ||
  fail "pip install: $(tail -30 "$work/pip.txt")"
# The environment stands alone: nothing of the build is left to load.
rm -rf "$work/src"
cd "$work"
venv/bin/plantsim --version | grep -q "^plantsim [0-9]" || fail "venv/bin/plantsim --version"
venv/bin/plantsim run --hours 0.05 --csv run.csv >/dev/null || fail "venv/bin/plantsim run"
[ -s run.csv.json ] || fail "no sidecar beside the command's CSV"
status=0
venv/bin/plantsim run --hours 1 --fualt 6@1 2>err.txt || status=$?
[ "$status" -eq 2 ] && grep -q "unknown option '--fualt'" err.txt || fail "a bad option through the script: exit $status, $(cat err.txt)"
venv/bin/python -c "import plantsim, sys; sys.exit(0 if plantsim.run(hours=0.05).shape[0] == 4 else 1)" ||
  fail "the package in the environment"
# The package's and the command's HDF5 and MAT files, from the writers'
# modules packed with them, are the same bytes.
for f in hdf5 mat; do
  printf 'format = "%s"\n[base]\nhours = 0.05\n[axes]\nfaults = [0]\nseeds = [1, 2]\n' $f > $f.toml
  venv/bin/plantsim dataset $f.toml --out command_$f >/dev/null 2>err.txt || fail "venv/bin/plantsim dataset ($f): $(cat err.txt)"
  venv/bin/python -c "import plantsim; plantsim.dataset('$f.toml', 'package_$f')" 2>err.txt ||
    fail "plantsim.dataset ($f) in the environment: $(tail -3 err.txt)"
  diff -r command_$f package_$f >/dev/null || fail "the $f datasets of the command and the package differ"
done
echo "check_pip_install: all checks passed"
