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
# The servers the tests start on their own (openssh-server: an sshd on 127.0.0.1 for the time of
# one test) must not become a service of the machine. While they are installed a policy-rc.d
# refuses every service start, and their units are disabled afterwards, so nothing of theirs
# listens now or after a reboot. A server that was installed before is left as it was.
services=""
case " $missing " in *" openssh-server "*) services="ssh.service ssh.socket" ;; esac
policy=${POLICY_RC_D:-/usr/sbin/policy-rc.d}
own_policy=""
if [ -n "$services" ] && [ ! -e "$policy" ]; then
    printf '#!/bin/sh\n# lorvessan install-deps.sh: no service starts during this install.\nexit 101\n' |
        $sudo tee "$policy" >/dev/null
    $sudo chmod 755 "$policy"
    own_policy=1
fi
trap 'if [ -n "$own_policy" ]; then $sudo rm -f "$policy"; fi' EXIT
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
if [ -n "$services" ] && command -v systemctl >/dev/null 2>&1; then
    $sudo systemctl disable $services >/dev/null 2>&1 || true
fi
