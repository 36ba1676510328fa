#!/bin/sh
# Download throughput of `lorvessan-cli download` against `curl -o`, same file, same local
# server, alternating runs; prints the median wall time and the peak memory of each.
#   bench/download_vs_curl.sh BUILD_DIR [SIZE_MB] [RUNS]
set -eu
build=${1:?build folder}
size_mb=${2:-200}
runs=${3:-7}
work=$(mktemp -d)
trap 'kill "$server" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir "$work/srv"
head -c $((size_mb * 1024 * 1024)) /dev/urandom > "$work/srv/big.bin"
port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
(cd "$work/srv" && exec /usr/bin/python3 -m http.server "$port" --bind 127.0.0.1 >/dev/null 2>&1) &
server=$!
sleep 1
url="http://127.0.0.1:$port/big.bin"
for i in $(seq "$runs"); do
  /usr/bin/time -f "curl %e %M" -a -o "$work/times" curl -s -o "$work/curl.bin" "$url"
  /usr/bin/time -f "lorvessan %e %M" -a -o "$work/times" \
    "$build/bin/lorvessan-cli" download "$url" "$work/lorvessan.bin" >/dev/null
done
cmp "$work/srv/big.bin" "$work/lorvessan.bin"
for tool in curl lorvessan; do
  grep "^$tool " "$work/times" | sort -k2 -n | awk -v t="$tool" -v mb="$size_mb" '
    { s[NR] = $2; if ($3 > m) m = $3 }
    END { med = s[int((NR + 1) / 2)]; printf "%-10s median %.2f s  %.0f MB/s  peak %.0f MB\n", t, med, mb / med, m / 1024 }'
done
