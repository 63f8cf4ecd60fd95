#!/usr/bin/env bash
# The Octave package as a user gets it: scripts/octave_package.sh makes the
# tarball (named and versioned as the project), pkg install compiles it in
# a fresh Octave with an empty package prefix and nothing of the build tree
# on the path, pkg load gives the plug-ins with their help and simulate,
# whose closed-loop hour equals plantsim run value for value, and pkg
# uninstall removes it all. The package's Makefile refuses inexact flags;
# its build_mex.m builds the same plug-ins with Octave's mex, bit for bit.
#   check_package.sh ROOT PLANTSIM VERSION OCTAVE_CLI
set -euo pipefail
root="$1" cli="$2" version="$3" octave="$4"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "check_package: $*" >&2; exit 1; }

tarball="$(bash "$root/scripts/octave_package.sh" "$work/out")"
[ "$tarball" = "$work/out/plantsim-$version.tar.gz" ] || fail "tarball $tarball, expected plantsim-$version.tar.gz"
tar -xzOf "$tarball" plantsim/DESCRIPTION | grep -qx "Version: $version" || fail "DESCRIPTION lacks Version: $version"

cd "$work"
"$cli" run --hours 1 --record meas,mv,state --csv ref.csv >/dev/null
export HOME="$work/home" PLANT_TARBALL="$tarball" PLANT_WORK="$work" PLANT_REF_CSV="$work/ref.csv"
mkdir -p "$HOME"
unset PLANT_GATEWAY_DIR PLANT_EXAMPLES_DIR OCTAVE_PATH
octave_run() { "$octave" --norc --quiet --no-history --eval "$1"; }
octave_run "source('$root/tests/octave/check_package_install.m')" || fail "pkg install, load, run or uninstall failed"

# The Makefile stops without the exact flags, or with flags that undo them.
tar -xzf "$tarball" -C "$work"
for bad in EXACT_FLAGS= EXACT_FLAGS=-fno-fast-math EXACT_FLAGS=-ffp-contract=off; do
  if out="$(make -C "$work/plantsim/src" "$bad" 2>&1)"; then fail "make $bad built"; fi
  grep -q "builds only with -ffp-contract=off -fno-fast-math" <<<"$out" || fail "make $bad: $out"
done
for flags in -ffast-math -Ofast -ffp-contract=fast; do
  if out="$(CXXFLAGS="$flags" make -C "$work/plantsim/src" 2>&1)"; then fail "CXXFLAGS=$flags built"; fi
  grep -q "builds only with exact arithmetic; remove $flags" <<<"$out" || fail "CXXFLAGS=$flags: $out"
done
[ -z "$(find "$work/plantsim/src" -name '*.o' -o -name '*.mex')" ] || fail "a refused build left objects"

# build_mex.m from the plain source folder, under Octave's mex.
octave_run "cd('$work/plantsim/src'); build_mex(); addpath(pwd()); addpath('../inst');
  for n = {'plantstart', 'plantstep', 'plantcontrol'}
    assert(exist(n{1}) == 3 && strncmp(which(n{1}), pwd(), numel(pwd())), 'build_mex: %s not built', n{1});
  end
  evalc('r = simulate(''hours'', 1, ''csv'', ''mex.csv'', ''png'', '''');');
  assert(isequal(dlmread('mex.csv', ',', 1, 0), dlmread(getenv('PLANT_REF_CSV'), ',', 1, 0)), ...
         'the plug-ins of build_mex differ from plantsim run');" || fail "build_mex failed"
echo "check_package: all checks passed"
