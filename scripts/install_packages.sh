#!/usr/bin/env bash
# Installs the Debian packages named as arguments that are not installed
# yet, without their recommendations when the first argument is
# --no-install-recommends. Uses sudo when not root. apt's own output goes to
# PLANT_SETUP_LOG when that is set (one line here says what is installed),
# to the terminal otherwise.
set -euo pipefail

apt_options=(-y -q)
if [ "${1:-}" = --no-install-recommends ]; then
  apt_options+=(--no-install-recommends)
  shift
fi

missing=()
for p in "$@"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "installing: ${missing[*]}"
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "need root or sudo to install ${missing[*]}" >&2; exit 1; }
  as_root=(sudo)
fi
install() {
  export DEBIAN_FRONTEND=noninteractive
  "${as_root[@]}" apt-get update -q
  "${as_root[@]}" apt-get install "${apt_options[@]}" "${missing[@]}"
}
if [ -n "${PLANT_SETUP_LOG:-}" ]; then
  install >>"$PLANT_SETUP_LOG" 2>&1 || {
    echo "installing ${missing[*]} failed; apt's output:" >&2
    cat "$PLANT_SETUP_LOG" >&2
    exit 1
  }
else
  install
fi
