#!/usr/bin/env bash
# Each user group's set-up installs what that group runs and none of the
# test toolchain: no Wine, no mingw-w64, no Emscripten, no Chromium, no
# clang, and no Octave outside the main job. apt resolves each set-up's
# package list (--list) as on a machine where nothing is installed yet (an
# empty package status); nothing is installed. The console's set-up needs
# Emscripten, which brings its own clang: only those two are allowed there.
#   check_package_lists.sh SOURCE_DIR
set -uo pipefail
root="$1"
status="$(mktemp)"
trap 'rm -f "$status"' EXIT
failures=0
# set-up | the packages it must not pull in (an extended regular expression)
cases=(
  "setup.sh|wine|mingw|emscripten|chromium|^clang"
  "setup_python.sh|wine|mingw|emscripten|chromium|^clang|octave"
  "setup_server.sh|wine|mingw|emscripten|chromium|^clang|octave"
  "setup_console.sh|wine|mingw|chromium|^clang$|octave"
)
for c in "${cases[@]}"; do
  script="${c%%|*}" forbidden="${c#*|}"
  packages="$("$root/scripts/$script" --list)" || { echo "FAIL: $script --list"; failures=$((failures + 1)); continue; }
  # shellcheck disable=SC2086
  installs="$(apt-get -s -q -o Dir::State::status="$status" -o Debug::NoLocking=1 install \
      --no-install-recommends $packages 2>&1)" || { echo "FAIL: $script: apt cannot resolve: $installs"; failures=$((failures + 1)); continue; }
  names="$(awk '/^Inst / { print $2 }' <<<"$installs")"
  [ -n "$names" ] || { echo "FAIL: $script: apt would install nothing"; failures=$((failures + 1)); continue; }
  bad="$(grep -E -- "$forbidden" <<<"$names" | tr '\n' ' ')"
  if [ -n "$bad" ]; then
    echo "FAIL: $script pulls in $bad"
    failures=$((failures + 1))
  else
    echo "$script: $(wc -l <<<"$names") packages, none of $forbidden"
  fi
done
[ "$failures" -eq 0 ]
