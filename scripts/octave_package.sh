#!/usr/bin/env bash
# Makes the Octave package plantsim-<version>.tar.gz in OUT_DIR (default
# build/): Octave's package layout, from which `pkg install` compiles the
# plug-ins with mkoctfile on the user's machine (no CMake there).
#
#   scripts/octave_package.sh [OUT_DIR]
#
#   plantsim/DESCRIPTION, INDEX, COPYING (the project's LICENSE), post_install.m
#                    (puts the help files beside the compiled plug-ins)
#   plantsim/inst/   simulate.m and the plug-ins' help files
#   plantsim/src/    the plug-ins' and the model's sources (SOURCES lists the
#                    model's), the Makefile pkg install runs (exact flags,
#                    refused without them), FILES (what pkg installs from
#                    src/) and build_mex.m, which builds the same plug-ins
#                    with mex in MATLAB or Octave from this folder alone
#
# The version is the project's, from the project() line of CMakeLists.txt.
# Prints the tarball's path.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$(mkdir -p "${1:-$root/build}" && cd "${1:-$root/build}" && pwd)"

version="$(sed -n 's/^project(plantsim VERSION \([0-9][0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
[ -n "$version" ] || { echo "octave_package.sh: no version in $root/CMakeLists.txt" >&2; exit 1; }
# The date of the last commit, so that the same tree gives the same package.
date="$(git -C "$root" log -1 --format=%cs 2>/dev/null || date -u +%F)"

# The model's, the controller's, the step loop's, the input's and the text
# layer's sources (plantcontrol reads a scenario's changes, advances a plant
# with its options and writes a CSV's sidecar), as src/CMakeLists.txt lists
# them.
list_sources() {
  awk -v name="$1" '$0 == "plant_sources(" name { on = 1; next } on && /^\)/ { exit } on { print $1 }' \
    "$root/src/CMakeLists.txt"
}
sources=($(list_sources PLANT_MODEL_SOURCES) $(list_sources PLANT_CONTROL_SOURCES)
         $(list_sources PLANT_SESSION_SOURCES) $(list_sources PLANT_INPUT_SOURCES)
         $(list_sources PLANT_TEXT_SOURCES))
[ ${#sources[@]} -gt 0 ] || { echo "octave_package.sh: no sources listed in src/CMakeLists.txt" >&2; exit 1; }

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
pkg="$stage/plantsim"
mkdir -p "$pkg/inst" "$pkg/src/include"
package="$root/hosts/octave/package"
sed -e "s/@VERSION@/$version/" -e "s/@DATE@/$date/" "$package/DESCRIPTION.in" >"$pkg/DESCRIPTION"
cp "$package/INDEX" "$package/post_install.m" "$pkg/"
cp "$root/LICENSE" "$pkg/COPYING"
cp "$root/examples/simulate.m" "$root"/hosts/octave/plant{start,step,control,flag,time}.m "$pkg/inst/"
cp "$package/Makefile" "$package/FILES" "$package/build_mex.m" "$pkg/src/"
cp "$root"/hosts/octave/{plantstart,plantstep,plantcontrol}.cpp "$root"/hosts/octave/{host_args,plant_run}.h \
   "$root/hosts/octave/mexfunction.map" "$pkg/src/"
cp -r "$root/include/plantsim" "$pkg/src/include/"
# The sources with every header of the library beside them.
(cd "$root/src" && { find . -name '*.h'; printf '%s\n' "${sources[@]}"; } | tar -cf - -T -) |
  tar -C "$pkg/src" -xf -
printf '%s\n' "${sources[@]}" >"$pkg/src/SOURCES"

tarball="$out/plantsim-$version.tar.gz"
tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner --mtime="$date 00:00Z" \
  -cf - plantsim | gzip -n >"$tarball.tmp"
mv "$tarball.tmp" "$tarball"
echo "$tarball"
