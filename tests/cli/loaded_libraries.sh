#!/usr/bin/env bash
# Which shared libraries a plantsim process loads, read from the process's
# own /proc/self/maps at its exit (maps_at_exit.cpp, preloaded): a run that
# writes no HDF5 or MAT file loads neither library nor what they bring (a
# network stack); the first run that writes one loads its writer's module;
# a module that cannot be found is an error that names it, and harms
# nothing.
#
#   loaded_libraries.sh PLANTSIM MAPS_AT_EXIT_LIBRARY SCRATCH OTHER_BUILD_MODULE_FOLDER
set -uo pipefail
plantsim="$(realpath "$1")"
shim="$(realpath "$2")"
scratch="$3"
other_build="$(realpath "$4")"
rm -rf "$scratch" && mkdir -p "$scratch" && cd "$scratch" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The files mapped by `plantsim ARGS...` when it exited, one a line, into
# NAME.maps; fails the case when the process did not exit through exit().
mapped() {  # NAME ARGS...
  local name="$1"
  shift
  rm -f "$name.maps"
  PLANT_MAPS_OUT="$PWD/$name.maps" LD_PRELOAD="$shim" "$plantsim" "$@" > "$name.out" 2> "$name.err"
  local rc=$?
  [ -s "$name.maps" ] || fail "$name: no maps at exit (exit code $rc): $(cat "$name.err")"
  awk '$6 ~ /\// { print $6 }' "$name.maps" | sort -u > "$name.files"
  return $rc
}

# Libraries of the writers' formats, and of what Debian's HDF5 pulls in.
writer_libraries='/(libhdf5[^/]*|libmatio[^/]*|libcurl[^/]*|libgnutls[^/]*|libkrb5[^/]*|libldap[^/]*|plantsim_(hdf5|mat)[^/]*)$'

mapped version --version || fail "plantsim --version failed"
grep -q 'plantsim 0' version.out || fail "plantsim --version printed $(cat version.out)"
mapped csv run --hours 0.05 --csv run.csv || fail "plantsim run --csv failed: $(cat csv.err)"
[ -s run.csv ] || fail "plantsim run --csv wrote no file"
for name in version csv; do
  grep -E "$writer_libraries" $name.files > $name.writers && fail "$name loaded: $(tr '\n' ' ' < $name.writers)"
done

# The check sees what a process opens while it runs: a dataset of each
# binary format loads that format's module and library, and not the other's.
printf '[base]\nhours = 0.05\n[axes]\nfaults = [0]\nseeds = [1]\n' > base.toml
for f in hdf5 mat; do
  { echo "format = \"$f\""; cat base.toml; } > $f.toml
  mapped $f dataset $f.toml --out $f || fail "the $f dataset failed: $(cat $f.err)"
done
grep -q '/plantsim_hdf5[^/]*$' hdf5.files && grep -q '/libhdf5' hdf5.files || fail "the HDF5 dataset did not load its module"
grep -q -e '/plantsim_mat' -e '/libmatio' hdf5.files && fail "the HDF5 dataset loaded the MAT writer"
grep -q '/plantsim_mat[^/]*$' mat.files && grep -q '/libmatio' mat.files || fail "the MAT dataset did not load its module"

# A missing module: exit 1, a message naming the module and where it was
# looked for, and no run file or temporary left in the folder.
mkdir empty
for f in hdf5 mat; do
  PLANTSIM_MODULE_DIR="$PWD/empty" "$plantsim" dataset $f.toml --out missing_$f > /dev/null 2> err.txt
  rc=$?
  [ "$rc" -eq 1 ] || fail "$f without its module exited $rc, not 1"
  grep -q "plantsim_$f\.so was not found (looked for $PWD/empty/plantsim_$f\.so" err.txt ||
    fail "$f without its module: no clear error: $(cat err.txt)"
  ls -a missing_$f 2> /dev/null | grep -q -e '^run_' -e '\.tmp$' -e '\.spool$' -e manifest &&
    fail "$f without its module left a file: $(ls -a missing_$f)"
  # Once the module is found again, the same folder is made as it should be.
  "$plantsim" dataset $f.toml --out missing_$f > /dev/null 2>&1 || fail "$f: the rerun with its module failed"
  diff -r $f missing_$f > /dev/null || fail "$f: the rerun with its module differs from the first dataset"
done

# A module of another build, and a file that is no module, are refused
# with the reason, before any run file is made.
mkdir broken && : > broken/plantsim_mat.so
for c in "hdf5|$other_build|was built for another plantsim (0.0.0-another-build" \
         "mat|$PWD/broken|cannot load the MAT writer module plantsim_mat.so ($PWD/broken/plantsim_mat.so)"; do
  IFS='|' read -r f dir message <<< "$c"
  PLANTSIM_MODULE_DIR="$dir" "$plantsim" dataset $f.toml --out refused_$f > /dev/null 2> err.txt
  rc=$?
  [ "$rc" -eq 1 ] && grep -qF "$message" err.txt || fail "$f from $dir: exit $rc, $(cat err.txt)"
  ls -a refused_$f 2> /dev/null | grep -q -e '^run_' -e '\.tmp$' -e manifest && fail "$f from $dir left a file"
done

[ "$failures" -eq 0 ] && echo "loaded libraries: passed" || { echo "loaded libraries: $failures failure(s)"; exit 1; }
