#!/bin/sh
# The README's GNU parallel recipe on real hosts: an sshd started here on 127.0.0.1 (its own
# throwaway host and user keys) stands for the machines, parallel sends it the N shards of one
# list, and the union of what they wrote must equal one run of the whole list.
# Usage: parallel_shards.sh LORVESSAN_CLI. Exits 77 (skipped) only when sshd cannot start.
set -eu
cli=$(realpath "$1")
shards=4
work=$(mktemp -d /tmp/lorvessan-parallel-XXXXXX)
sshd_pid=""
cleanup() {
    [ -n "$sshd_pid" ] && kill "$sshd_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

skip() {
    echo "SKIPPED: $*" >&2
    exit 77
}
command -v parallel >/dev/null || { echo "GNU parallel is missing (scripts/deps.txt)" >&2; exit 1; }
sshd=$(command -v sshd || echo /usr/sbin/sshd)
[ -x "$sshd" ] || skip "no sshd (openssh-server) on this machine"

# The hosts: one sshd on a free port of 127.0.0.1 that accepts only our throwaway user key.
ssh-keygen -q -t ed25519 -N '' -f "$work/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$work/user_key"
cp "$work/user_key.pub" "$work/authorized_keys"
chmod 600 "$work/authorized_keys"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat >"$work/sshd_config" <<EOF
ListenAddress 127.0.0.1
Port $port
HostKey $work/host_key
AuthorizedKeysFile $work/authorized_keys
PidFile $work/sshd.pid
PasswordAuthentication no
KbdInteractiveAuthentication no
PubkeyAuthentication yes
StrictModes no
UsePAM no
PermitRootLogin prohibit-password
MaxStartups 64
MaxSessions 64
EOF
# sshd wants its privilege separation folder when started as root.
[ "$(id -u)" -ne 0 ] || mkdir -p /run/sshd
"$sshd" -D -e -f "$work/sshd_config" 2>"$work/sshd.log" &
sshd_pid=$!
user=$(id -un)
ssh_cmd="ssh -p $port -i $work/user_key -o IdentitiesOnly=yes -o BatchMode=yes -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR"
up=""
for _ in $(seq 50); do
    if $ssh_cmd "$user@127.0.0.1" true 2>/dev/null; then up=1; break; fi
    kill -0 "$sshd_pid" 2>/dev/null || break
    sleep 0.1
done
[ -n "$up" ] || skip "sshd could not start on 127.0.0.1: $(cat "$work/sshd.log")"

# The archive: small JPEGs in two folders, listed once.
mkdir -p "$work/in/a" "$work/in/b"
python3 - "$work/seed.ppm" <<'EOF'
import sys
w, h = 64, 48
with open(sys.argv[1], "wb") as f:
    f.write(b"P6 %d %d 255\n" % (w, h))
    f.write(bytes((x * 3 + y) % 256 for y in range(h) for x in range(w) for _ in range(3)))
EOF
"$cli" convert "$work/seed.ppm" "$work/seed.jpg"
i=0
while [ $i -lt 23 ]; do
    d=a; [ $((i % 2)) -eq 0 ] || d=b
    "$cli" convert --quality $((50 + i)) "$work/seed.jpg" "$work/in/$d/p$i.jpg"
    i=$((i + 1))
done
find "$work/in" -name '*.jpg' | sort >"$work/list"
printf 'abcdefgh\n' >"$work/key"
printf 'owner: archive\n' >"$work/payload"
mark="batch --type key1 --payload $work/payload --cipher xor --key-file $work/key --files-from $work/list"

"$cli" $mark --output-dir "$work/single" --jobs 2 >/dev/null

# The recipe: K = 1..N through parallel, two job slots on the host, one JSON Lines log.
seq $shards | parallel --sshlogin "2/$ssh_cmd $user@127.0.0.1" \
    "$cli" $mark --shard {}/$shards --output-dir "$work/sharded" --jobs 1 --json >"$work/rows.jsonl"

single=$(cd "$work/single" && find . -type f | sort | xargs sha256sum)
sharded=$(cd "$work/sharded" && find . -type f | sort | xargs sha256sum)
if [ "$single" != "$sharded" ]; then
    echo "the shards' union differs from one run" >&2
    exit 1
fi
files=$(grep -c '"marked":true' "$work/rows.jsonl")
summaries=$(grep -c '"summary":true' "$work/rows.jsonl")
if [ "$files" -ne 23 ] || [ "$summaries" -ne $shards ]; then
    echo "expected 23 marked rows and $shards summaries, got $files and $summaries" >&2
    exit 1
fi
echo "1 passed, 0 failed"
