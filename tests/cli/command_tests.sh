#!/usr/bin/env bash
# Tests of the plantsim command that need a process of their own: bad
# command lines, a dataset killed with SIGKILL (or interrupted) and resumed, a dataset that
# runs out of space, the binary formats read by Octave and h5py, and the
# summary read by Python.
#
#   command_tests.sh PLANTSIM SCRATCH CASE
set -uo pipefail
plantsim="$1"
scratch="$2/$3"
rm -rf "$scratch" && mkdir -p "$scratch" && cd "$scratch" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A small grid: 8 short runs with every group recorded.
write_grid() {  # format
  cat > grid.toml <<TOML
format = "$1"
[base]
hours = 0.3
sample_s = 20
record = ["meas", "mv", "state", "clean", "disturbances", "setpoints", "labels"]
[axes]
faults = [0, 4, 6, 11]
onsets_h = [0.1]
seed_count = 2
seed_base = 40
TOML
}

case_usage() {
  # arguments | word the message must contain
  local cases=(
    "run --hours 0|--hours"
    "run --hours -2|--hours"
    "run --hours abc|--hours"
    "run|--hours"
    "run --hours 1 --fault 0@1|--fault"
    "run --hours 1 --fault 21@1|--fault"
    "run --hours 1 --fault 6|--fault"
    "run --hours 1 --fault 6@-1|--fault"
    "run --hours 1 --fault 6@x|--fault"
    "run --hours 1 --fault 6@3-2|--fault"
    "run --hours 1 --seed 0|--seed"
    "run --hours 1 --seed 1.5|--seed"
    "run --hours 1 --setpoint nosuch=1@1|--setpoint"
    "run --hours 1 --setpoint production=x@1|--setpoint"
    "run --hours 1 --open-loop --setpoint production=20@1|--setpoint"
    "run --hours 1 --valve 13=5@1|--valve"
    "run --hours 1 --valve nosuch=5@1|--valve"
    "run --hours 1 --valve 3=100.5@1|--valve"
    "run --hours 1 --valve 3=50|--valve"
    "run --hours 1 --manual nosuch@1|--manual"
    "run --hours 1 --manual 0@1|--manual"
    "run --hours 1 --auto 1|--auto"
    "run --hours 1 --open-loop --auto 1@1|--auto"
    "run --hours 1 --sample 0|--sample"
    "run --hours 1 --record meas,noise|--record"
    "run --hours 1 --frobnicate|--frobnicate"
    "run --hours 1 --intensity 6=2|--intensity"
    "run --hours 1 --intensity 21=1|--intensity"
    "run --hours 1 --intensity feed_9_loss=1|--intensity"
    "run --hours 1 --intensity 3=-1|--intensity"
    "run --hours 1 --intensity 3|--intensity"
    "run --hours 1 --intensity 17=1e100|--intensity"
    "run --hours 1 --intensity 3=1e15|--intensity"
    "run --hours 1 --intensity separator_coolant_temp_walk=2|--intensity"
    "run --hours 1 --meas-noise -0.5|--meas-noise"
    "run --hours 1 --analyzer-noise nan|--analyzer-noise"
    "run --hours 1 --streams twin|--streams"
    "run --hours 1 --noise-seed 0|--noise-seed"
    "run --hours 1 --noise-seed 4294967296|--noise-seed"
    "run missing.toml --hours 1|missing.toml"
    "dataset missing.toml --out d|missing.toml"
    "dataset grid.toml|--out"
    "dataset grid.toml --out d --jobs 0|--jobs"
    "dataset grid.toml --out d --max-size lots|--max-size"
    "run --hours 1 --fault feed_9_loss@1|--fault feed_9_loss@1"
    "run --hours 1 --setpoint production=-5@1|10 to 30 m3/h"
    "run --hours 1 --setpoint 13=20@1|--setpoint"
    "run --hours 100001|100000"
    "launch|unknown command 'launch'"
    "runn --hours 1|unknown command 'runn'"
    "help launch|unknown command"
  )
  write_grid csv
  for c in "${cases[@]}"; do
    local args="${c%%|*}" word="${c##*|}"
    local outputs=""
    [ "${args%% *}" = run ] && outputs="--csv out.csv --summary out.json"
    # shellcheck disable=SC2086
    "$plantsim" $args $outputs > stdout.txt 2> stderr.txt
    local rc=$?
    [ "$rc" -eq 2 ] || fail "'$args' exited $rc, not 2"
    grep -qF -- "$word" stderr.txt || fail "'$args': message does not name $word: $(cat stderr.txt)"
    ls out.* d 2> /dev/null | grep -q . && fail "'$args' created a file: $(ls out.* d 2> /dev/null)"
    rm -rf out.* d
  done
  # Output names that are folders, or in a missing folder, are refused
  # before the run, with the option named.
  mkdir -p folder
  for c in "--csv folder" "--summary folder" "--csv nodir/x.csv" "--summary nodir/x.json"; do
    # shellcheck disable=SC2086
    "$plantsim" run --hours 1 $c > /dev/null 2> stderr.txt
    [ $? -eq 2 ] || fail "'$c' did not exit 2"
    grep -qF -- "${c%% *}" stderr.txt || fail "'$c': message does not name the option: $(cat stderr.txt)"
  done
  [ -z "$(ls folder)" ] || fail "a refused output wrote into the folder"
  # A trip is a result: exit 0, said on the terminal and in the summary;
  # with --fail-on-trip it is exit 3 (and a run without a trip stays 0).
  "$plantsim" run --open-loop --hours 6 --summary trip.json > stdout.txt 2>&1 || fail "a trip did not exit 0"
  grep -q "tripped at" stdout.txt || fail "the trip is not reported: $(cat stdout.txt)"
  grep -q '"limit": "reactor_pressure_high"' trip.json || fail "the summary has no limit: $(cat trip.json)"
  "$plantsim" run --open-loop --hours 6 --fail-on-trip > /dev/null 2>&1
  [ $? -eq 3 ] || fail "--fail-on-trip: a trip did not exit 3"
  "$plantsim" run --hours 0.05 --fail-on-trip > /dev/null 2>&1 || fail "--fail-on-trip: a run without a trip did not exit 0"
  # A bad grid file is bad input too, and names file, line and key.
  printf '[base]\nhours = 1\n[axes]\nfualts = [1]\n' > bad.toml
  "$plantsim" dataset bad.toml --out d 2> stderr.txt
  [ $? -eq 2 ] || fail "a bad grid did not exit 2"
  grep -q "bad.toml:4: axes.fualts" stderr.txt || fail "bad grid message: $(cat stderr.txt)"
  [ -e d ] && fail "a bad grid created the folder"
}

case_resume_after_sigkill() {
  write_grid hdf5
  "$plantsim" dataset grid.toml --out whole --jobs 3 > /dev/null 2>&1 || fail "uninterrupted dataset failed"
  # Longer runs, and more of them than one thread steps together: runs of
  # one length end together, so on one job they end in two waves with a
  # whole wave's time between, and the kill lands in the middle.
  sed -i -e 's/hours = 0.3/hours = 2/' -e 's/seed_count = 2/seed_count = 16/' grid.toml
  "$plantsim" dataset grid.toml --out whole --force --jobs 3 > /dev/null 2>&1 || fail "uninterrupted dataset failed"
  "$plantsim" dataset grid.toml --out cut --jobs 1 > /dev/null 2>&1 &
  local pid=$!
  for _ in $(seq 1 6000); do  # up to a minute (a sanitized build is slow)
    [ "$(ls cut/.runs 2> /dev/null | grep -c '\.rec$')" -ge 2 ] && break
    sleep 0.01
  done
  kill -9 "$pid"
  wait "$pid" 2> /dev/null
  local recs
  recs=$(ls cut/.runs | grep -c '\.rec$')
  [ "$recs" -ge 1 ] && [ "$recs" -lt 64 ] || fail "the kill did not land mid-dataset ($recs runs finished)"
  [ -e cut/manifest.csv ] && fail "an interrupted dataset has a manifest"
  "$plantsim" dataset grid.toml --out cut --jobs 4 > resumed.txt 2>&1 || fail "resume failed: $(cat resumed.txt)"
  grep -q "kept from before" resumed.txt || fail "resume message: $(cat resumed.txt)"
  grep -q " 0 kept" resumed.txt && fail "resume kept nothing: $(cat resumed.txt)"
  diff -r whole cut > /dev/null || fail "the resumed dataset differs: $(diff -rq whole cut)"

  # Ctrl-C: the runs under way are dropped with their temporary files.
  "$plantsim" dataset grid.toml --out int --jobs 1 > /dev/null 2> int.txt &
  pid=$!
  for _ in $(seq 1 6000); do  # up to a minute (a sanitized build is slow)
    [ "$(ls int/.runs 2> /dev/null | grep -c '\.rec$')" -ge 2 ] && break
    sleep 0.01
  done
  kill -INT "$pid"
  wait "$pid"
  local rc=$?
  [ "$rc" -eq 130 ] || fail "an interrupted dataset exited $rc, not 130"
  grep -q "the same command resumes" int.txt || fail "interrupt message: $(cat int.txt)"
  ls int | grep -q -e '\.tmp$' -e '\.spool$' && fail "an interrupt left a temporary file"
  "$plantsim" dataset grid.toml --out int --jobs 3 > /dev/null 2>&1 || fail "resume after the interrupt failed"
  diff -r whole int > /dev/null || fail "the dataset resumed after the interrupt differs"
}

# HDF5 files of short runs are written by a process of their own for each
# thread: one killed (as the system does when memory runs out) fails the
# dataset with a clear error, leaves the finished runs whole and no helper
# behind, and the same command resumes.
case_helper_killed() {
  printf 'format = "hdf5"\n[base]\nhours = 0.01\nsample_s = 1\n[axes]\nseed_count = 3000\n' > short.toml
  "$plantsim" dataset short.toml --out whole --jobs 3 > /dev/null 2>&1 || fail "the uninterrupted dataset failed"
  "$plantsim" dataset short.toml --out cut --jobs 3 > /dev/null 2> err.txt &
  local pid=$! helper=""
  for _ in $(seq 1 400); do
    [ "$(ls cut/.runs 2> /dev/null | grep -c '\.rec$')" -ge 10 ] && helper=$(pgrep -P "$pid" | head -1)
    [ -n "$helper" ] && break
    sleep 0.01
  done
  [ -n "$helper" ] || fail "no helper process was seen"
  kill -9 "$helper"
  wait "$pid"
  local rc=$?
  [ "$rc" -eq 1 ] || fail "a killed helper: the dataset exited $rc, not 1"
  grep -q "the process writing .*(pid $helper) ended before it finished the file" err.txt ||
    fail "a killed helper: no clear error: $(cat err.txt)"
  [ -z "$(pgrep -P "$pid")" ] || fail "a helper outlived the dataset"
  "$plantsim" dataset short.toml --out cut --jobs 3 > resumed.txt 2>&1 || fail "the resume failed: $(cat resumed.txt)"
  grep -q " 0 kept" resumed.txt && fail "the resume kept nothing: $(cat resumed.txt)"
  diff -r whole cut > /dev/null || fail "the resumed dataset differs: $(diff -rq whole cut | head -3)"
}

case_full_disk() {
  local ext limit
  for f in csv hdf5 mat; do
    write_grid $f
    "$plantsim" dataset grid.toml --out $f --jobs 2 > /dev/null 2>&1 || fail "$f dataset failed"
    ext=$(ls $f | sed -n 's/^run_00001//p')
    # A file-size limit stands in for a full disk: writes past it fail with
    # EFBIG. 40 KiB fails early; 8 KiB short of a run file fails the
    # format's last writes (for MAT, past its spool of the rows, which is
    # smaller than the file by the column names and headers).
    for limit in 40 $((($(stat -c %s $f/run_00003$ext) - 8192) / 1024)); do
      rm -rf $f.small && cp -r $f $f.small
      rm $f.small/run_0000[3-5]$ext $f.small/manifest.csv
      (trap '' XFSZ; ulimit -f $limit; exec "$plantsim" dataset grid.toml --out $f.small --jobs 1) > /dev/null 2> err.txt
      local rc=$?
      [ "$rc" -eq 1 ] || fail "$f, limit $limit KiB: a failed write exited $rc, not 1"
      grep -q -e "cannot write.*File too large" -e "cannot write.*incomplete" err.txt ||
        fail "$f, limit $limit KiB: no clear error: $(cat err.txt)"
      ls $f.small | grep -q -e '\.tmp$' -e '\.spool$' && fail "$f, limit $limit KiB: a temporary file was left"
      [ -e $f.small/run_00003$ext ] && fail "$f, limit $limit KiB: the failed run was kept"
      for k in 1 2 6 7 8; do
        cmp -s $f/run_0000$k$ext $f.small/run_0000$k$ext || fail "$f, limit $limit KiB: finished run $k was harmed"
      done
      "$plantsim" dataset grid.toml --out $f.small --jobs 2 > /dev/null 2>&1 || fail "$f: rerun after the failure failed"
      diff -r $f $f.small > /dev/null || fail "$f, limit $limit KiB: the dataset after the failure differs"
    done
  done
}

# One MAT run (6 h at 30 s with meas, mv and state: about 616 kB) under a
# file-size limit in each of the last KiB before the file's end: matio
# sizes each element from where its writes stopped, so a file cut in its
# last element can look whole. Every one is refused, none kept.
case_full_disk_mat_end() {
  printf 'format = "mat"\n[base]\nhours = 6\nsample_s = 30\nrecord = ["meas", "mv", "state"]\n[axes]\nfaults = [0]\n' > one.toml
  "$plantsim" dataset one.toml --out whole > /dev/null 2>&1 || fail "the whole MAT run failed"
  local size limit
  size=$(stat -c %s whole/run_00001.mat)
  for limit in $(seq $((size / 1024 - 12)) $(((size - 1) / 1024))); do
    rm -rf cut
    (trap '' XFSZ; ulimit -f $limit; exec "$plantsim" dataset one.toml --out cut --jobs 1) > /dev/null 2> err.txt
    local rc=$?
    [ "$rc" -eq 1 ] || fail "limit $limit KiB of a $size-byte file: exited $rc, not 1: $(cat err.txt)"
    grep -q "cannot write.*incomplete" err.txt || fail "limit $limit KiB: no clear error: $(cat err.txt)"
    ls -a cut | grep -q -e '^run_' -e 'manifest' && fail "limit $limit KiB: the cut run was kept: $(ls -a cut)"
  done
  "$plantsim" dataset one.toml --out cut > /dev/null 2>&1 || fail "the rerun without a limit failed"
  diff -r whole cut > /dev/null || fail "the rerun after the cut runs differs"
}

# Two writers of one output name at once: the second is refused (exit 2,
# the name said) before it writes, and the first one's file is whole.
case_two_writers() {
  "$plantsim" run --hours 300 --csv alone.csv > /dev/null 2>&1 || fail "the run alone failed"
  "$plantsim" run --hours 300 --csv same.csv > first.txt 2>&1 &
  local first=$! tries=0
  while [ ! -e same.csv.tmp ] && [ $tries -lt 500 ]; do sleep 0.01; tries=$((tries + 1)); done
  "$plantsim" run --hours 1 --csv same.csv > /dev/null 2> err.txt
  local rc=$?
  wait "$first" || fail "the first writer failed: $(cat first.txt)"
  [ "$rc" -eq 2 ] || fail "the second writer of same.csv exited $rc, not 2"
  grep -q "same.csv is being written by another writer" err.txt || fail "the refusal does not name the file: $(cat err.txt)"
  cmp -s alone.csv same.csv || fail "the first writer's file is not whole"
  [ -e same.csv.tmp ] && fail "a temporary file was left"
}

# A dataset larger than the free space of its filesystem (a 1.5 MiB tmpfs,
# where the test runs as root) is refused before it begins, saying both
# sizes; one that fits is made (a MAT run of 616 kB, with its spool of the rows).
case_free_space() {
  if [ "$(id -u)" -ne 0 ] || ! unshare -m true 2> /dev/null; then
    echo "SKIP: a tmpfs needs root"
    return
  fi
  local n
  for n in one:1 three:3; do
    printf 'format = "mat"\n[base]\nhours = 6\nsample_s = 30\nrecord = ["meas", "mv", "state"]\n[axes]\nseed_count = %s\n' \
      "${n#*:}" > "${n%:*}.toml"
  done
  # A resume counts only the runs still to make: two HDF5 runs of 645 kB
  # kept in 2 MiB leave room for the third (up to 676 kB), not for all three.
  printf 'format = "hdf5"\n[base]\nhours = 6\nsample_s = 30\nrecord = ["meas", "mv", "state"]\n[axes]\nseed_count = 3\n' \
    > resume.toml
  "$plantsim" dataset resume.toml --out resume_whole > /dev/null 2>&1 || fail "the three HDF5 runs failed"
  mkdir small resume
  unshare -m bash -c '
    mount -t tmpfs -o size=1536k tmpfs small || exit 9
    "$1" dataset three.toml --out small/three > /dev/null 2> three.err; echo $? > three.rc
    ls -A small/three > three.ls
    "$1" dataset one.toml --out small/one > /dev/null 2> one.err; echo $? > one.rc
    mount -t tmpfs -o size=2048k tmpfs resume || exit 9
    cp -a resume_whole resume/d && rm resume/d/run_00003.h5 resume/d/manifest.csv
    "$1" dataset resume.toml --out resume/d > /dev/null 2> resume.err; echo $? > resume.rc
    diff -r resume_whole resume/d > /dev/null; echo $? > resume.diff' _ "$plantsim"
  [ $? -eq 9 ] && { echo "SKIP: no tmpfs here"; return; }
  [ "$(cat three.rc)" -eq 2 ] || fail "three runs in 1.5 MiB exited $(cat three.rc), not 2: $(cat three.err)"
  grep -q "the 3 runs to make would write up to .* ([0-9]* bytes), more than the .* ([0-9]* bytes) free on its filesystem" three.err ||
    fail "the refusal does not give both sizes: $(cat three.err)"
  [ "$(cat three.ls)" = ".lock" ] || fail "the refused dataset wrote files: $(cat three.ls)"
  [ "$(cat one.rc)" -eq 0 ] || fail "one run in 1.5 MiB exited $(cat one.rc): $(cat one.err)"
  [ "$(cat resume.rc)" -eq 0 ] || fail "the resume of one run in 2 MiB exited $(cat resume.rc): $(cat resume.err)"
  [ "$(cat resume.diff)" -eq 0 ] || fail "the resumed dataset differs from the one made at once"
}

case_boundaries() {
  # Bad grids refused before anything is written: exit 2, file, line and key.
  printf 'hours = 1\n' > base_ok.toml
  printf 'sample_s = 30\n' > base_no_hours.toml
  local grids=(
    'base = "."\n[axes]\n|.:0: (file): is a folder'
    'base = "/dev/null"\n[axes]\n|/dev/null:0: (file): is a device'
    'base = "base_no_hours.toml"\n[axes]\n|bad.toml:1: base: the scenario file'
    '[base]\nhours = 1\n[axes]\nfaults = [1]\nonsets_h = [5]\n|bad.toml:5: axes.onsets_h: at 5 h comes at or after the end'
    '[base]\nhours = 1\n[[base.faults]]\nflag = 1\nonset_h = 2\n[axes]\n|bad.toml:5: base.faults[1].onset_h'
    '[base]\nhours = 1\n[axes]\n[axes.setpoint]\nkey = "production"\nvalues = [20]\ntime_h = 1\n|bad.toml:7: axes.setpoint.time_h'
    '[base]\nhours = 1\n[axes]\n[axes.setpoint]\nkey = "production"\nvalues = [nan]\ntime_h = 0.5\n|bad.toml:6: axes.setpoint.values: must list finite'
    '[base]\nhours = 1\n[axes]\n[axes.setpoint]\nkey = "production"\nvalues = [-inf]\ntime_h = 0.5\n|bad.toml:6: axes.setpoint.values'
    '[base]\nhours = 1\n[axes]\n[axes.setpoint]\nkey = "production"\nvalues = [9007199254740993]\ntime_h = 0.5\n|bad.toml:6: axes.setpoint.values'
    '[base]\nhours = 1\n[axes]\nseed_count = 10\nseed_base = 9223372036854775800\n|bad.toml:5: axes.seed_base'
    '[base]\nhours = 1\n[axes]\nfaults = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20]\nonsets_h = [0.5]\nseed_count = 1000000\n|bad.toml:4: axes.faults: the axes make 2.1e+07 runs'
    '[base]\nhours = 1e-300\n[axes]\n|bad.toml:2: base.hours: must be at least one step'
    '[base]\nhours = 1\nsample_s = 360000001\n[axes]\n|bad.toml:3: base.sample_s: must be a whole number of seconds from 1 to 360000000'
  )
  for c in "${grids[@]}"; do
    printf '%b' "${c%%|*}" > bad.toml
    rm -rf d
    "$plantsim" dataset bad.toml --out d > /dev/null 2> err.txt
    local rc=$?
    [ "$rc" -eq 2 ] || fail "grid '${c%%|*}' exited $rc, not 2: $(cat err.txt)"
    grep -qF -- "${c#*|}" err.txt || fail "grid '${c%%|*}': message $(cat err.txt), wanted ${c#*|}"
    [ -e d ] && fail "grid '${c%%|*}' created the folder"
  done
  # Scenario files and command lines.
  python3 -c "print('hours = 1'); print('.'.join(['a'] * 40000) + ' = 1')" > deep.toml
  local runs=(
    "deep.toml|deep.toml:2: (syntax): a dotted key is deeper than 64 levels"
    ".|File is actually a directory: ."
    "/dev/null --hours 0.01|/dev/null:0: (file): is a device"
    "--hours 1 --csv .|--csv .: is a folder"
    "--hours 1 --summary .|--summary .: is a folder"
  )
  for c in "${runs[@]}"; do
    # shellcheck disable=SC2086
    "$plantsim" run ${c%%|*} > /dev/null 2> err.txt
    local rc=$?
    [ "$rc" -eq 2 ] || fail "run ${c%%|*} exited $rc, not 2"
    grep -qF -- "${c#*|}" err.txt || fail "run ${c%%|*}: message $(cat err.txt), wanted ${c#*|}"
  done
  # A refusal gives the number as given (in its shortest exact form), never
  # rounded to a few digits: the value it names is the one refused.
  printf 'hours = 100000.001\n' > long_hours.toml
  write_grid csv
  local long=(
    "run --hours 100000.001|--hours 100000.001: must be more than 0 and at most 100000; got 100000.001"
    "run long_hours.toml|long_hours.toml:1: hours: must be more than 0 and at most 100000; got 100000.001"
    "run --hours 1 --fault 6@100000.0000001|got 100000.0000001"
    "run --hours 1 --valve 3=100.0000001@0.5|must be from 0 to 100; got 100.0000001"
    "run --hours 1 --setpoint production=30.000000001@0.5|got 30.000000001"
    "run --hours 1 --meas-noise -0.1234567891|value -0.1234567891 is not allowed"
    "run --hours 1 --controller separator_temp.reset_h=100.00000001|got 100.00000001"
    "dataset grid.toml --out long_out --max-size 1234|more than --max-size 0.00 GB (1234 bytes)"
  )
  for c in "${long[@]}"; do
    # shellcheck disable=SC2086
    "$plantsim" ${c%%|*} > /dev/null 2> err.txt
    local rc=$?
    [ "$rc" -eq 2 ] || fail "${c%%|*} exited $rc, not 2: $(cat err.txt)"
    grep -qF -- "${c#*|}" err.txt || fail "${c%%|*}: message $(cat err.txt), wanted ${c#*|}"
  done
  "$plantsim" run --hours 0.01 --fault 6@1e-7 > /dev/null 2> err.txt || fail "--fault 6@1e-7 was refused: $(cat err.txt)"
  # Times at both ends of their range are taken: 0 h, and an end at the
  # longest time; a run of the longest length stops at its trip.
  for t in "--fault 6@0" "--fault 6@0-100000" "--setpoint production=21@0" "--valve 1=0@0" "--valve 1=100@0" \
           "--manual 1@0"; do
    # shellcheck disable=SC2086
    "$plantsim" run --hours 0.01 $t > /dev/null 2> err.txt || fail "$t was refused: $(cat err.txt)"
  done
  "$plantsim" run --hours 100000 --open-loop --fault 6@0 > out.txt 2> err.txt || fail "--hours 100000: $(cat err.txt)"
  grep -q "tripped at 0.4419 h: reactor_pressure_high" out.txt || fail "--hours 100000 did not trip: $(cat out.txt)"
  write_grid csv
  "$plantsim" dataset grid.toml --out "" > /dev/null 2> err.txt
  [ $? -eq 2 ] && grep -q -- "--out" err.txt || fail "--out '' did not exit 2 naming --out: $(cat err.txt)"
  "$plantsim" run --hours 0.01 > /dev/full 2> err.txt
  [ $? -eq 1 ] && grep -q "cannot write standard output" err.txt || fail "> /dev/full did not fail: $(cat err.txt)"

  # Standard error closed, and a second runner on the same folder: the
  # datasets are the same bytes as a plain one.
  "$plantsim" dataset grid.toml --out plain --jobs 2 > /dev/null 2>&1 || fail "plain dataset failed"
  "$plantsim" dataset grid.toml --out closed --jobs 2 > /dev/null 2>&- || fail "dataset with stderr closed failed"
  diff -r plain closed > /dev/null || fail "stderr closed: the dataset differs: $(diff -rq plain closed)"
  # Long enough (a second or two) for the second runner to find the first at work.
  sed 's/hours = 0.3/hours = 40/' grid.toml > long.toml
  "$plantsim" dataset long.toml --out plain_long --jobs 2 > /dev/null 2>&1 || fail "plain long dataset failed"
  "$plantsim" dataset long.toml --out contested --jobs 2 > /dev/null 2>&1 &
  local pid=$!
  for _ in $(seq 1 500); do
    grep -q process contested/.lock 2> /dev/null && break
    sleep 0.01
  done
  "$plantsim" dataset long.toml --out contested --jobs 2 > /dev/null 2> err.txt
  local rc=$?
  [ "$rc" -eq 2 ] || fail "a second runner exited $rc, not 2"
  grep -qF "in use by another dataset runner (process $pid)" err.txt || fail "second runner: $(cat err.txt)"
  wait "$pid" || fail "the first runner failed"
  diff -r plain_long contested > /dev/null || fail "contested: the dataset differs: $(diff -rq plain_long contested)"
}

# The summary JSON, read by Python's json module, against the run's own CSV:
# how it ended, and min, mean (the sum in row order over the count) and max
# of meas_1..meas_22 over the rows.
case_summary_json() {
  "$plantsim" run --hours 0.5 --seed 99 --fault 6@0.1 --sample 30 --csv run.csv --summary run.json \
    > /dev/null 2>&1 || fail "closed-loop run"
  "$plantsim" run --open-loop --hours 6 --csv trip.csv --summary trip.json > /dev/null 2>&1 ||
    fail "open-loop run"
  /usr/bin/python3 - << 'PY' || fail "summary JSON"
import csv, json
def rows(path):
    with open(path) as f:
        table = list(csv.reader(f))
    return table[0], [[float(x) for x in row] for row in table[1:]]
for name, seed, tripped in [("run", 99, False), ("trip", 1431655765, True)]:
    with open(f"{name}.json") as f:
        s = json.load(f)
    header, data = rows(f"{name}.csv")
    assert s["seed"] == seed and s["tripped"] is tripped and s["rows"] == len(data), name
    assert s["stats_over"] == "rows" and s["steps"] == round(s["hours"] * 3600), name
    if tripped:
        assert s["limit"] == "reactor_pressure_high", s["limit"]
        # The last row is the trip row: the evaluation that crossed the limit, one second before hours.
        assert s["trip_row"] == len(data) - 1 and s["hours"] == data[-1][0], s["trip_row"]
        assert data[-1][header.index("meas_7")] == s["trip_value"] > s["limit_threshold"] == 3000
        assert data[-2][0] <= s["trip_time_h"] < data[-1][0], s["trip_time_h"]
    else:
        assert s["limit"] is None and s["trip_time_h"] is None and s["hours"] == data[-1][0]
        assert "trip_row" not in s
    sampled = data[:-1] if tripped else data  # the statistics are over the sampled rows
    for k in range(1, 23):
        col = [row[header.index(f"meas_{k}")] for row in sampled]
        total = 0.0
        for v in col:
            total += v
        st = s[f"meas_{k}"]
        assert (st["min"], st["mean"], st["max"]) == (min(col), total / len(col), max(col)), (name, k)
PY
}

case_binary_readers() {
  for f in csv hdf5 mat; do
    write_grid $f
    "$plantsim" dataset grid.toml --out $f --jobs 4 > /dev/null 2>&1 || fail "$f dataset failed"
  done
  # Octave loads the MAT files; every matrix equals the CSV columns, and the
  # columns and units structs name them as the CSV dataset's columns.json does.
  octave-cli --norc --quiet --eval '
    groups = {"meas", "mv", "state", "clean", "disturbances", "setpoints", "labels"};
    described = jsondecode(fileread("csv/columns.json"));
    described = described.columns;
    for r = 1:8
      name = sprintf("run_%05d", r);
      m = load(["mat/" name ".mat"]);
      c = dlmread(["csv/" name ".csv"], ",", 1, 0);
      if ~isequal(m.time_h, c(:, 1)), error("test:time", "%s time_h", name); end
      col = 2;
      for g = 1:numel(groups)
        x = m.(groups{g});
        if ~isequal(x, c(:, col:col + columns(x) - 1)), error("test:group", "%s %s", name, groups{g}); end
        in_group = strcmp({described.group}, groups{g});
        keys = {described(in_group).key};
        units = {described(in_group).unit};
        if numel(keys) ~= columns(x), error("test:described", "%s %s", name, groups{g}); end
        got = m.columns.(groups{g});
        if ~isequal(reshape(got, 1, []), keys), error("test:columns", "%s %s", name, groups{g}); end
        got = m.units.(groups{g});
        if ~isequal(reshape(got, 1, []), units), error("test:units", "%s %s", name, groups{g}); end
        col += columns(x);
      end
      if col ~= columns(c) + 1, error("test:width", "%s", name); end
      if m.run.run_id ~= r, error("test:meta", "%s", name); end
    end' || fail "Octave read of the MAT files"
  # h5py reads the HDF5 files; every dataset equals the CSV columns.
  /usr/bin/python3 - << 'PY' || fail "h5py read of the HDF5 files"
import csv, h5py, numpy as np
groups = ["meas", "mv", "state", "clean", "disturbances", "setpoints", "labels"]
for r in range(1, 9):
    name = f"run_{r:05d}"
    with open(f"csv/{name}.csv") as f:
        rows = list(csv.reader(f))
    header, data = rows[0], np.array([[float(x) for x in row] for row in rows[1:]])
    with h5py.File(f"hdf5/{name}.h5", "r") as h:
        assert np.array_equal(h["time_h"][:], data[:, 0]), name
        col = 1
        for g in groups:
            x = h[g][:]
            keys = list(h[g].attrs["columns"])  # UTF-8 strings: str
            assert keys == header[col:col + x.shape[1]], (name, g)
            assert np.array_equal(x, data[:, col:col + x.shape[1]]), (name, g)
            col += x.shape[1]
            assert list(h[f"{g}_column"].asstr()[:]) == keys, (name, g)  # its columns' scale
        assert h.attrs["run_id"] == r and h.attrs["run_id"].dtype.kind == "i"
PY
}

case_outputs() {
  # Through a symbolic link: the target gets the file (and the sidecar
  # beside it), the link stays a link.
  echo old > target.csv
  ln -s target.csv link.csv
  "$plantsim" run --hours 0.05 --csv link.csv --summary link.json > /dev/null 2>&1 || fail "run through a link failed"
  [ -L link.csv ] || fail "the link was replaced by a file"
  head -1 target.csv | grep -q '^time_h,meas_1' || fail "the link's target was not written"
  [ -s target.csv.json ] || fail "no sidecar beside the link's target"
  # A dangling link: its target is created.
  ln -s made.csv dangling.csv
  "$plantsim" run --hours 0.05 --csv dangling.csv > /dev/null 2>&1 || fail "run through a dangling link failed"
  [ -L dangling.csv ] && [ -s made.csv ] || fail "a dangling link's target was not made"
  # "-", /dev/stdout, a FIFO: written straight into; the outcome line goes
  # to stderr so that it does not mix with the CSV.
  "$plantsim" run --hours 0.05 --csv - > dash.csv 2> said.txt || fail "--csv - failed"
  cmp -s dash.csv target.csv || fail "--csv - differs from the file written"
  grep -q "without a trip" said.txt || fail "--csv -: the outcome is not on stderr"
  "$plantsim" run --hours 0.05 --csv /dev/stdout > devout.csv 2> /dev/null || fail "--csv /dev/stdout failed"
  cmp -s devout.csv target.csv || fail "--csv /dev/stdout differs from the file written"
  [ -L /dev/stdout ] || fail "/dev/stdout is no longer a link"
  "$plantsim" run --hours 0.05 --summary - > summary.txt 2> /dev/null || fail "--summary - failed"
  cmp -s summary.txt link.json || fail "--summary - differs from the file written"
  mkfifo pipe.csv
  timeout 60 cat pipe.csv > from_pipe.csv &  # bounded: a writer that never opens it must not hang the test
  local reader=$!
  "$plantsim" run --hours 0.05 --csv pipe.csv > /dev/null 2>&1 || fail "run into a FIFO failed"
  wait "$reader"
  [ -p pipe.csv ] || fail "the FIFO was replaced"
  cmp -s from_pipe.csv target.csv || fail "the FIFO's reader did not get the CSV"
  ls | grep -q '\.tmp$' && fail "a temporary file was left: $(ls)"
  "$plantsim" run --hours 0.01 --csv - --summary - > /dev/null 2> stderr.txt
  [ $? -eq 2 ] || fail "--csv - with --summary - did not exit 2"
  "$plantsim" run --hours 0.01 --events - --summary - > /dev/null 2> stderr.txt
  [ $? -eq 2 ] || fail "--events - with --summary - did not exit 2"
  "$plantsim" run --hours 0.01 --events no/such/folder/e.csv > /dev/null 2> stderr.txt
  [ $? -eq 2 ] || fail "--events into a missing folder did not exit 2"
  grep -q -- "--events no/such/folder/e.csv" stderr.txt || fail "--events: the option is not named: $(cat stderr.txt)"
  "$plantsim" run --hours 0.2 --fault 6@0.1 --events - > dash_events.csv 2> /dev/null || fail "--events - failed"
  [ "$(sed -n 2p dash_events.csv)" = "0.1000000024214387,360,scenario,fault,6,feed_3_loss,0,1," ] ||
    fail "--events -: $(cat dash_events.csv)"
}

case_interrupted_run() {
  # SIGINT and SIGTERM: exit 128 + the signal, no temporary file left, the
  # file named on the command line as it was.
  echo old > run.csv
  for sig in INT:130 TERM:143; do
    "$plantsim" run --hours 20000 --csv run.csv --summary run.json > /dev/null 2> stderr.txt &
    local pid=$!
    for _ in $(seq 1 400); do
      [ -e run.csv.tmp ] && break
      sleep 0.01
    done
    kill -"${sig%%:*}" "$pid"
    wait "$pid"
    local rc=$?
    [ "$rc" -eq "${sig##*:}" ] || fail "SIG${sig%%:*}: exit $rc, not ${sig##*:}"
    ls | grep -q '\.tmp$' && fail "SIG${sig%%:*} left a temporary file: $(ls)"
    [ "$(cat run.csv)" = old ] || fail "SIG${sig%%:*}: the old run.csv was harmed"
    [ -e run.json ] && fail "SIG${sig%%:*}: a summary was written"
  done
  # A write error names the file the user gave, not the temporary one.
  (trap '' XFSZ; ulimit -f 8; exec "$plantsim" run --hours 20 --csv big.csv) > /dev/null 2> err.txt
  [ $? -eq 1 ] || fail "a failed write did not exit 1"
  grep -q "cannot write big.csv: File too large" err.txt || fail "write error message: $(cat err.txt)"
  ls | grep -q '\.tmp$' && fail "a failed write left a temporary file"
}

case_unknown_options() {
  # A misspelt option in any command is named, with the nearest option, and
  # not taken for the scenario or grid file that the stray value follows.
  # arguments | message
  local cases=(
    "run --hours 4 --fualt 6@1|plantsim run: unknown option '--fualt'; did you mean '--fault'?"
    "run --hourz 4|unknown option '--hourz'; did you mean '--hours'?"
    "run --hours 1 --csvv out.csv|unknown option '--csvv'; did you mean '--csv'?"
    "run --hours 1 --open-lop|did you mean '--open-loop'?"
    "run --hours=1 --seed=3 --sampel=10|unknown option '--sampel'; did you mean '--sample'?"
    "dataset grid.toml --out d --jbos 2|plantsim dataset: unknown option '--jbos'; did you mean '--jobs'?"
    "dataset --ot d grid.toml|unknown option '--ot'; did you mean '--out'?"
    "info --jsn|plantsim info: unknown option '--jsn'; did you mean '--json'?"
    "--vers|plantsim: unknown option '--vers'; did you mean '--version'?"
  )
  "$plantsim" help serve > /dev/null 2>&1 &&
    cases+=("serve --spede 10 --listen 127.0.0.1:0|plantsim serve: unknown option '--spede'; did you mean '--speed'?")
  write_grid csv
  for c in "${cases[@]}"; do
    local args="${c%%|*}" message="${c##*|}"
    # shellcheck disable=SC2086
    timeout 20 "$plantsim" $args > stdout.txt 2> stderr.txt
    local rc=$?
    [ "$rc" -eq 2 ] || fail "'$args' exited $rc, not 2"
    grep -qF -- "$message" stderr.txt || fail "'$args': not \"$message\": $(cat stderr.txt)"
    grep -q "does not exist" stderr.txt && fail "'$args' took an option's value for a file"
    ls out.csv d 2> /dev/null | grep -q . && fail "'$args' created a file"
    rm -rf out.csv d
  done
  # A value that only looks like an option, after --, is not refused as one.
  "$plantsim" run --hours 0.01 -- > /dev/null 2> stderr.txt || fail "'--' refused: $(cat stderr.txt)"
}

case_percent_fractions() {
  # Valve commands are percent: when every one lies strictly between 0 and 1
  # a warning says so; the run goes on as asked, exit code unchanged.
  # arguments | 1 when the warning is due
  local cases=(
    "--valve 10=0.42@0.01|1"
    "--valve 10=0.42@0.01 --valve 3=0.9@0.02|1"
    "--valve 10=0.42@0.01 --valve 3=5@0.02|0"
    "--valve 10=0@0.01|0"
    "--valve 10=1@0.01|0"
    "--valve 10=42@0.01|0"
  )
  for c in "${cases[@]}"; do
    local args="${c%%|*}" due="${c##*|}"
    # shellcheck disable=SC2086
    "$plantsim" run --hours 0.05 $args --csv run.csv > stdout.txt 2> stderr.txt || fail "'$args' exited $?"
    grep -q "ran 0.0500 h" stdout.txt || fail "'$args' did not run: $(cat stdout.txt stderr.txt)"
    if [ "$due" = 1 ]; then
      grep -q "warning: --valve: every value is between 0 and 1" stderr.txt || fail "'$args': no warning: $(cat stderr.txt)"
    else
      [ -s stderr.txt ] && fail "'$args' warned: $(cat stderr.txt)"
    fi
  done
  # The value as given, and the percent it was likely meant as.
  "$plantsim" run --hours 0.05 --valve 10=0.123456789@0.01 > /dev/null 2> stderr.txt
  grep -qF "goes to 0.123456789 %; write 12.3456789 for 12.3456789 %" stderr.txt || fail "the warning: $(cat stderr.txt)"
  "$plantsim" run --hours 0.05 --valve 10=0.07@0.01 > /dev/null 2> stderr.txt
  grep -qF "goes to 0.07 %; write 7 for 7 %" stderr.txt || fail "the warning: $(cat stderr.txt)"
  # The warning goes to standard error only: the CSV on standard output is whole.
  "$plantsim" run --hours 0.05 --valve 10=0.42@0.01 --csv - > out.csv 2> /dev/null
  [ "$(head -c 7 out.csv)" = "time_h," ] || fail "the warning went into the CSV"
}

case_names_and_keys() {
  "$plantsim" --version | grep -qE '^plantsim [0-9]+\.[0-9]+\.[0-9]+$' || fail "--version: $("$plantsim" --version)"
  "$plantsim" --help | grep -qF "$("$plantsim" --version)" || fail "the help does not show the version"
  "$plantsim" help > help.txt || fail "plantsim help failed"
  grep -q "info" help.txt && grep -q "dataset" help.txt || fail "plantsim help lists no commands"
  # Into files, not pipes: grep -q stops reading early, and pipefail would
  # count the writer's broken pipe as a failure.
  "$plantsim" help run > help_run.txt || fail "plantsim help run failed"
  grep -q -- "--fail-on-trip" help_run.txt || fail "plantsim help run lists no --fail-on-trip"
  for verb in run dataset serve; do
    "$plantsim" help "$verb" > help_verb.txt 2> /dev/null || continue
    grep -q "FILE:FILE" help_verb.txt && fail "plantsim help $verb: $(grep FILE:FILE help_verb.txt)"
  done
  "$plantsim" info > info.txt || fail "plantsim info failed"
  grep -q "feed_3_loss" info.txt || fail "plantsim info lists no disturbance keys"
  # Every row starts its unit and its description where its table's heading
  # does, and every measurement has a unit.
  awk '/^ +# +key +unit +description/ { u = index($0, "unit"); d = index($0, "description"); table++; next }
       /^$/ { u = 0 }
       u && /^ +[0-9]+  / {
         if (substr($0, u - 1, 1) != " " || substr($0, d - 1, 1) != " " || substr($0, d, 1) == " ")
           print "out of line: " $0
         if (table == 1 && substr($0, u, 1) == " ") print "no unit: " $0
       }' info.txt > misaligned.txt
  [ -s misaligned.txt ] && fail "plantsim info: $(cat misaligned.txt)"
  # A fault and a setpoint by key are the same run as by number.
  "$plantsim" run --hours 0.3 --fault 6@0.1 --setpoint 6=21@0.2 --csv by_number.csv > /dev/null 2>&1 || fail "faults by number"
  "$plantsim" run --hours 0.3 --fault feed_3_loss@0.1 --setpoint production=21@0.2 --csv by_key.csv > /dev/null 2>&1 \
    || fail "faults by key"
  cmp -s by_number.csv by_key.csv || fail "a fault by key differs from the fault by number"
  printf 'hours = 0.3\n[[faults]]\nflag = "feed_3_loss"\nonset_h = 0.1\n[[setpoints]]\nkey = 6\nvalue = 21\ntime_h = 0.2\n' > keys.toml
  "$plantsim" run keys.toml --csv by_toml.csv > /dev/null 2> err.txt || fail "faults by key in TOML: $(cat err.txt)"
  cmp -s by_number.csv by_toml.csv || fail "a TOML fault by key differs from the fault by number"
  printf 'hours = 0.3\n[[setpoints]]\nkey = "production"\nvalue = 45\ntime_h = 0.2\n' > range.toml
  "$plantsim" run range.toml > /dev/null 2> err.txt
  [ $? -eq 2 ] && grep -q "range.toml:.*10 to 30 m3/h" err.txt || fail "a setpoint out of range in TOML: $(cat err.txt)"
}

# Every lesson of examples/lessons runs through the command: its notes are
# kept, in time order, with the scenario of its summary; only the cooling
# failure trips. A note that is not text, or too long, is refused at its
# line and key.
case_lessons() {
  local lessons
  lessons="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../examples/lessons" && pwd)"
  for f in "$lessons"/*.toml; do
    local name
    name="$(basename "$f" .toml)"
    "$plantsim" run "$f" --csv "$name.csv" --summary "$name.json" > /dev/null 2> err.txt ||
      fail "lesson $name: $(cat err.txt)"
    [ -s "$lessons/$name.md" ] || fail "lesson $name has no text for the student ($name.md)"
    LESSON="$f" SUMMARY="$name.json" /usr/bin/python3 - << 'PY' || fail "lesson $name: its summary"
import json, os, re, tomllib
with open(os.environ["LESSON"], "rb") as f:
    lesson = tomllib.load(f)
with open(os.environ["SUMMARY"]) as f:
    s = json.load(f)
given = [(e.get("onset_h", e.get("time_h")), e["note"]) for key in ("faults", "setpoints", "valves", "loop_modes")
         for e in lesson.get(key, []) if "note" in e]
notes = s["scenario"]["notes"]
assert [n["note"] for n in notes] == [t for _, t in sorted(given, key=lambda g: g[0])], notes
assert len(notes) >= 1
assert s["tripped"] is ("cooling_failure" in os.environ["LESSON"]), s["tripped"]
if s["tripped"]:
    assert s["limit"] == "reactor_level_high", s["limit"]
PY
  done
  printf 'hours = 0.2\n[[faults]]\nflag = 6\nonset_h = 0.1\nnote = 3\n' > bad_note.toml
  "$plantsim" run bad_note.toml > /dev/null 2> err.txt
  [ $? -eq 2 ] && grep -q "bad_note.toml:5.*faults\[1\].note.*must be a string" err.txt ||
    fail "a note that is not text: $(cat err.txt)"
  /usr/bin/python3 -c "print('hours = 0.2\n[[valves]]\nvalve = 3\npercent = 20\ntime_h = 0.1\nnote = \"' + 'x' * 4001 + '\"')" > long_note.toml
  "$plantsim" run long_note.toml > /dev/null 2> err.txt
  [ $? -eq 2 ] && grep -q "long_note.toml:6.*valves\[1\].note.*at most 4000" err.txt ||
    fail "a note too long: $(cat err.txt)"
  # Without notes the summary has no notes key: the files of every other run keep their bytes.
  "$plantsim" run --hours 0.1 --summary plain.json > /dev/null 2>&1
  grep -q '"notes"' plain.json && fail "a run without notes has a notes key"
}

"case_$3"
[ "$failures" -eq 0 ] && echo "$3: passed" || { echo "$3: $failures failure(s)"; exit 1; }
