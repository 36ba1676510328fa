#!/bin/sh
# Installs the Debian packages of the named lists of deps.txt (run, build, test, fuzz, package;
# all lists when none is named) that are missing; does nothing when all are there.
set -eu
here=$(dirname "$0")
lists="$*"
packages=$(awk -v lists=" ${lists:-run build test fuzz package} " '
  /^\[.*\]$/ { name = substr($0, 2, length($0) - 2); next }
  /^#/ || NF == 0 { next }
  index(lists, " " name " ") { print $1 }' "$here/deps.txt" | sort -u)
missing=""
for pkg in $packages; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $pkg"
    fi
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
