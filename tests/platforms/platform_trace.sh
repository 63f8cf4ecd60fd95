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
script_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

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
    "(Debian: $2; scripts/setup_tests.sh installs it)."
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

# Two traces each: the exact model, and the plant with every option changed.
run_logged linux_run.log "$native_program" linux.txt linux_options.txt
rm -f "$platform.txt" "${platform}_options.txt"
case "$platform" in
  windows)
    # One prefix for this build folder; its first start takes a few seconds.
    # No display, no Mono or Gecko installers, no desktop menu entries.
    export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
    unset DISPLAY WAYLAND_DISPLAY
    status=0
    timeout 600 "$wine" "build/$program" "$platform.txt" "${platform}_options.txt" </dev/null >run.log 2>&1 ||
      status=$?
    "$wineserver" -k 2>/dev/null || true  # the server of this prefix only
    ;;
  wasm)
    status=0
    timeout 600 node "build/$program" "$platform.txt" "${platform}_options.txt" </dev/null >run.log 2>&1 ||
      status=$?
    ;;
esac
if [ "$status" -ne 0 ] || [ ! -s "$platform.txt" ] || [ ! -s "${platform}_options.txt" ]; then
  echo "FAILED ($platform): the trace program exited with $status or wrote nothing" >&2
  tail -n 40 run.log >&2
  exit 1
fi

if ! bash "$script_dir/compare_traces.sh" linux.txt "$platform.txt" "$platform"; then
  echo "(traces in $work: linux.txt and $platform.txt)" >&2
  exit 1
fi
if ! bash "$script_dir/compare_traces.sh" linux_options.txt "${platform}_options.txt" "$platform, options"; then
  echo "(traces in $work: linux_options.txt and ${platform}_options.txt)" >&2
  exit 1
fi
