#!/bin/sh
# The targets of sealed files in one run: the steganalysis table on the python3-skimage photos
# (with the wrong-key count and the peak memory), then the timings of a 1 KB embed and read in a
# 1024 x 1024 picture as ratios to the Argon2id key derivation alone, and the peak memory of
# one hide embed and hide read through the command line (GNU time's %M), and the wall time of a
# 10 MB file embedded in and read from a 6400 x 4800 picture (target: 3 s each).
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
"$BIN/bench_sealed" --benchmark_filter='KeyDerivation|Embed1K/|Embed100K|Read1K' \
  --benchmark_format=json --benchmark_out="$tmp/times.json" >/dev/null 2>&1
python3 - "$tmp/times.json" <<'PY' || status=1
import json, sys
runs = {b["name"].split("/")[0]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]}
kdf = runs["BM_SealedKeyDerivation"]
ok = True
# Embedding within 2x of the key derivation, reading a file of the current layout within 1.2x;
# the first layout's rows for comparison (its reads cost a second derivation).
for name, target in (("BM_SealedEmbed1K", 2.0), ("BM_SealedEmbed100K", 2.0), ("BM_SealedRead1K", 1.2),
                     ("BM_SealedEmbed100KFirstLayout", None), ("BM_SealedRead1KFirstLayout", None)):
    ratio = runs[name] / kdf
    if target:
        ok &= ratio <= target
    print(f"{name}: {runs[name]:.1f} ms, {ratio:.2f} x the key derivation ({kdf:.1f} ms)"
          + (f", target {target} x" if target else ""))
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
# 10 MB in 6400 x 4800: a smooth picture with noise, no sample at 0 or 255.
printf 'targets key\n' > "$tmp/key"
/usr/bin/python3 - "$tmp" <<'PY'
import sys
import numpy as np
from PIL import Image
rng = np.random.default_rng(1)
y, x = np.mgrid[0:4800, 0:6400]
base = np.sin(x / 300.0) * 60 + np.cos(y / 200.0) * 50 + 128
img = np.stack([base, base * 0.8 + 20, 255 - base], axis=2) + rng.normal(0, 6, (4800, 6400, 3))
Image.fromarray(np.clip(img, 1, 254).astype(np.uint8)).save(sys.argv[1] + "/large.bmp")
open(sys.argv[1] + "/ten.mb", "wb").write(rng.bytes(10 * 1000 * 1000))
PY
for step in "hide embed --key-file $tmp/key $tmp/large.bmp $tmp/ten.mb $tmp/large-out.bmp" \
            "hide read --key-file $tmp/key $tmp/large-out.bmp --output-dir $tmp --force"; do
  s=$(/usr/bin/time -f %e "$BIN/lorvessan-cli" $step 2>&1 >/dev/null | tail -1)
  echo "lorvessan-cli $(echo "$step" | cut -d' ' -f1-2), 10 MB in 6400 x 4800: $s s (target 3 s)"
  awk -v s="$s" 'BEGIN { exit !(s <= 3) }' || status=1
done
exit $status
