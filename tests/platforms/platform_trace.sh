#!/usr/bin/env bash
# Builds the bit-identity trace program for another platform, runs it there
# and compares its trace byte for byte with the one made on this machine.
#
#   platform_trace.sh windows|wasm SOURCE_DIR WORK_DIR NATIVE_TRACE_PROGRAM [JOBS]
#   platform_trace.sh windows|wasm --check
#
# windows: mingw-w64 (cmake/toolchains/mingw-w64-x86_64.cmake), run under
#          Wine's wine64 with its own prefix in WORK_DIR;
# wasm:    Emscripten under emcmake, run under Node.
# Everything it makes stays in WORK_DIR. Exit codes: 0 identical, 1 differ or
# a step failed, 77 the platform's tools are not installed (test skipped).
# With --check it only looks for the tools: 0 found, 77 missing.
set -euo pipefail

usage="usage: $0 windows|wasm SOURCE_DIR WORK_DIR NATIVE_TRACE_PROGRAM [JOBS] | windows|wasm --check"
if [ $# -eq 2 ] && [ "$2" = --check ]; then
  check_only=1
  source_dir=""
elif [ $# -ge 4 ]; then
  check_only=0
  source_dir="$2"
  work="$3"
  native_program="$4"
  jobs="${5:-4}"
else
  echo "$usage" >&2
  exit 1
fi
platform="$1"
skip=77

# Runs a step with its output in a log file; shows the end of the log when
# the step fails.
run_logged() {
  local log="$1"
  shift
  if ! "$@" >"$log" 2>&1; then
    echo "FAILED ($platform): $*" >&2
    tail -n 40 "$log" >&2
    echo "(whole output in $log)" >&2
    exit 1
  fi
}

missing_tools() {
  echo "SKIPPED: the $platform trace needs $1, which is not installed" \
    "(Debian: $2; scripts/setup.sh installs it)."
  exit $skip
}

case "$platform" in
  windows)
    command -v x86_64-w64-mingw32-g++-posix >/dev/null ||
      missing_tools "the mingw-w64 compiler x86_64-w64-mingw32-g++-posix" g++-mingw-w64-x86-64-posix
    # Debian's wine64 keeps its loader out of PATH.
    wine="$(command -v wine64 || echo /usr/lib/wine/wine64)"
    wineserver="$(dirname "$wine")/wineserver"
    [ -x "$wine" ] && [ -x "$wineserver" ] || missing_tools "Wine's wine64 loader" wine64
    configure=(cmake "-DCMAKE_TOOLCHAIN_FILE=$source_dir/cmake/toolchains/mingw-w64-x86_64.cmake")
    program=plant_trace.exe
    ;;
  wasm)
    command -v emcmake >/dev/null || missing_tools "Emscripten's emcmake" "emscripten node-acorn"
    command -v node >/dev/null || missing_tools "Node" nodejs
    # Debian's Emscripten runs its JavaScript tools with Debian's Node
    # modules (acorn). Its library cache is prebuilt and read-only, so the
    # build writes nothing outside WORK_DIR.
    export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
    if [ -d /usr/share/emscripten ] && ! node -e "require('acorn')" 2>/dev/null; then
      missing_tools "Node's acorn module" node-acorn
    fi
    configure=(emcmake cmake)
    program=plant_trace.js
    ;;
  *)
    echo "unknown platform '$platform': allowed are windows and wasm" >&2
    exit 1
    ;;
esac
if [ "$check_only" -eq 1 ]; then
  exit 0
fi

# Temporary files of the compilers, and Wine's server folder, go here too.
mkdir -p "$work/tmp"
cd "$work"
export TMPDIR="$work/tmp"
run_logged configure.log "${configure[@]}" -S "$source_dir/tests/platforms/trace_build" -B build \
  -DCMAKE_BUILD_TYPE=Release "-DPLANT_SOURCE_DIR=$source_dir"
run_logged build.log cmake --build build --parallel "$jobs"

run_logged linux_run.log "$native_program" linux.txt
rm -f "$platform.txt"
case "$platform" in
  windows)
    # One prefix for this build folder; its first start takes a few seconds.
    # No display, no Mono or Gecko installers, no desktop menu entries.
    export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
    unset DISPLAY WAYLAND_DISPLAY
    status=0
    timeout 600 "$wine" "build/$program" "$platform.txt" </dev/null >run.log 2>&1 || status=$?
    "$wineserver" -k 2>/dev/null || true  # the server of this prefix only
    ;;
  wasm)
    status=0
    timeout 600 node "build/$program" "$platform.txt" </dev/null >run.log 2>&1 || status=$?
    ;;
esac
if [ "$status" -ne 0 ] || [ ! -s "$platform.txt" ]; then
  echo "FAILED ($platform): the trace program exited with $status or wrote nothing" >&2
  tail -n 40 run.log >&2
  exit 1
fi

if cmp -s linux.txt "$platform.txt"; then
  echo "identical: $platform and Linux traces, $(wc -c <linux.txt) bytes in $(wc -l <linux.txt) lines"
  exit 0
fi

# Where they differ: the first differing line, its record, the dump it
# belongs to (each dump starts with its time line) and the first differing
# value, with both bit patterns and their decimal values; then how many of
# all the values differ.
awk -v other="$platform.txt" -v name="$platform" '
  function decimal(h,   i, d, hi, m, e, s, x) {
    hi = index("0123456789abcdef", substr(h, 1, 1)) - 1
    s = hi >= 8 ? -1 : 1
    e = (hi % 8) * 256 + (index("0123456789abcdef", substr(h, 2, 1)) - 1) * 16 + \
        index("0123456789abcdef", substr(h, 3, 1)) - 1
    m = 0
    for (i = 4; i <= 16; ++i) m = m * 16 + index("0123456789abcdef", substr(h, i, 1)) - 1
    if (e == 2047) return m == 0 ? (s < 0 ? "-inf" : "inf") : "nan"
    x = e == 0 ? m * 2 ^ -1074 : (1 + m / 2 ^ 52) * 2 ^ (e - 1023)
    return sprintf("%.17g", s * x)
  }
  {
    if ((getline line < other) <= 0) {
      if (!first) first = sprintf("line %d: the %s trace ends here", NR, name)
      ++missing
      next
    }
    if ($1 == "time") { ++dump; time = $2 }
    total += NF - 1
    if (line == $0) next
    n = split(line, theirs, " ")
    if (!first && theirs[1] != $1)
      first = sprintf("line %d: record \"%s\" here, \"%s\" in the %s trace", NR, $1, theirs[1], name)
    for (i = 2; i <= NF; ++i) {
      if (i <= n && theirs[i] == $i) continue
      ++differ
      if (first) continue
      first = sprintf("line %d, record \"%s\" of dump %d (time %s h), value %d of %d:\n" \
                      "  linux   %s = %s\n  %-7s %s = %s", NR, $1, dump - 1, decimal(time), \
                      i - 1, NF - 1, $i, decimal($i), name, theirs[i], \
                      i <= n ? decimal(theirs[i]) : "(missing)")
    }
  }
  END {
    if ((getline line < other) > 0 && !first) first = sprintf("the %s trace goes on past line %d", name, NR)
    printf "DIFFERENT: the %s trace differs from the Linux trace.\nfirst difference: %s\n", name, first
    printf "%d of %d values differ", differ, total
    if (missing) printf "; %d lines missing", missing
    printf "\n"
  }' linux.txt >&2
echo "(traces in $work: linux.txt and $platform.txt)" >&2
exit 1
