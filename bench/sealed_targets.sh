#!/bin/sh
# The targets of sealed files in one run: the steganalysis table on the python3-skimage photos
# (with the wrong-key count and the peak memory), then the timings of a 1 KB embed and read in a
# 1024 x 1024 picture as ratios to the Argon2id key derivation alone, and the peak memory of
# one hide embed and hide read through the command line (GNU time's %M).
#   bench/sealed_targets.sh        (after make build)
set -eu
cd "$(dirname "$0")/.."
BIN=${BIN:-$PWD/build/bin}
[ -x "$BIN/sealed_steganalysis" ] || { echo "build first: make build" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

status=0
"$BIN/sealed_steganalysis" || status=1

echo
"$BIN/bench_sealed" --benchmark_filter='KeyDerivation|Embed1K/|Read1K' \
  --benchmark_format=json --benchmark_out="$tmp/times.json" >/dev/null 2>&1
python3 - "$tmp/times.json" <<'PY' || status=1
import json, sys
runs = {b["name"].split("/")[0]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]}
kdf = runs["BM_SealedKeyDerivation"]
ok = True
for name in ("BM_SealedEmbed1K", "BM_SealedRead1K"):
    ratio = runs[name] / kdf
    ok &= ratio <= 2.0
    print(f"{name}: {runs[name]:.1f} ms, {ratio:.2f} x the key derivation ({kdf:.1f} ms)")
sys.exit(0 if ok else 1)
PY

# Peak memory of the command line on a 1024 x 1024 picture with a 1 KB file.
if [ -x /usr/bin/time ]; then
  head -c 1024 /dev/urandom > "$tmp/one.kb"
  printf 'targets key\n' > "$tmp/key"
  python3 - "$tmp" <<'PY'
import struct, sys
# A 1024 x 1024 24-bit bitmap of smooth gradients, written directly.
w = h = 1024
rows = bytearray()
for y in range(h):
    rows += bytes(((x + y) // 8 % 256 if c == 0 else (x * 3 + c * 40) // 16 % 256 if c == 1 else (y * 5) // 24 % 256)
                  for x in range(w) for c in range(3))
header = b"BM" + struct.pack("<IHHI", 54 + len(rows), 0, 0, 54) + struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
open(sys.argv[1] + "/big.bmp", "wb").write(header + rows)
PY
  # hide capacity loads the same picture and derives no key: the program and one picture.
  base=$(/usr/bin/time -f %M "$BIN/lorvessan-cli" hide capacity "$tmp/big.bmp" 2>&1 >/dev/null | tail -1)
  echo "lorvessan-cli hide capacity: peak $base KiB (the program and the picture)"
  for step in "hide embed --key-file $tmp/key $tmp/big.bmp $tmp/one.kb $tmp/out.bmp" \
              "hide read --key-file $tmp/key $tmp/out.bmp --output-dir $tmp --force"; do
    kb=$(/usr/bin/time -f %M "$BIN/lorvessan-cli" $step 2>&1 >/dev/null | tail -1)
    echo "lorvessan-cli $(echo "$step" | cut -d' ' -f1-2): peak $kb KiB, $((kb - base)) KiB above that (key derivation: 65536 KiB)"
  done
fi
exit $status
