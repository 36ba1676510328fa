#!/bin/sh
# Peak memory and wall time of `info` on small files that cost far more than their size, made
# here by the tools people have (netpbm, libjpeg-turbo's cjpeg and jpegtran, libtiff's tiffcp,
# Python with zlib); the bound for each is 256 MB and 5 s.
#   bench/costly_files.sh            CLI=/path/to/another/lorvessan-cli bench/costly_files.sh
set -eu
cd "$(dirname "$0")/.."
CLI=${CLI:-$PWD/build/bin/lorvessan-cli}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Fifteen zTXt chunks of 63 MiB of Latin-1 each, and one PNG of 63 MiB of XMP.
python3 - "$tmp" <<'PY'
import struct, sys, zlib
src = open('tests/data/png/im_rgb.png', 'rb').read()
def chunk(k, b): return struct.pack('>I', len(b)) + k + b + struct.pack('>I', zlib.crc32(k + b) & 0xffffffff)
at = src.rindex(b'IEND') - 4
z = zlib.compress(b'\xe9' * (63 << 20), 9)
open(sys.argv[1] + '/ztxt15.png', 'wb').write(src[:at] + b''.join(chunk(b'zTXt', b'k%d\0\0' % i + z) for i in range(15)) + src[at:])
x = zlib.compress(b'<x:xmpmeta>' + b' ' * (63 << 20) + b'</x:xmpmeta>', 9)
open(sys.argv[1] + '/xmp63.png', 'wb').write(src[:at] + chunk(b'iTXt', b'XML:com.adobe.xmp\0\1\0\0\0' + x) + src[at:])
PY
pbmmake -white 16384 16384 | pnmtotiff -g4 >"$tmp/fax.tif" 2>/dev/null
ppmmake white 12000 12000 | pnmtotiff -rowsperstrip 256 >"$tmp/big.tif" 2>/dev/null
tiffcp -c zstd "$tmp/big.tif" "$tmp/zstd.tif" && rm "$tmp/big.tif"
pgmnoise 2048 2048 | pamscale 8 -nomix | cjpeg -progressive -quality 5 >"$tmp/progressive.jpg"
pgmnoise 1024 1024 | pamscale 8 -nomix | cjpeg -progressive -quality 5 >"$tmp/p8k.jpg"
python3 - "$tmp" <<'PY'
import sys
j = open(sys.argv[1] + '/p8k.jpg', 'rb').read()
sos = [i for i in range(len(j) - 1) if j[i] == 0xFF and j[i + 1] == 0xDA]
eoi = j.rindex(b'\xff\xd9')
s, e = min(zip(sos, sos[1:] + [eoi]), key=lambda se: se[1] - se[0])
open(sys.argv[1] + '/scans1000.jpg', 'wb').write(j[:eoi] + j[s:e] * (1000 - len(sos)) + j[eoi:])
PY
cp tests/data/costly/jp2_grey_16384x16384.j2k tests/data/costly/jp2_65025_tiles.j2k \
  tests/data/costly/jp2_refused_in_tiny_tiles.j2k "$tmp/"
for f in ztxt15.png xmp63.png fax.tif zstd.tif progressive.jpg scans1000.jpg \
  jp2_grey_16384x16384.j2k jp2_65025_tiles.j2k jp2_refused_in_tiny_tiles.j2k; do
  /usr/bin/time -f "%M %e" -o "$tmp/t" "$CLI" info "$tmp/$f" >/dev/null 2>&1 || true
  # A refused file adds GNU time's "Command exited with non-zero status" line first.
  kb=$(tail -n 1 "$tmp/t" | cut -d' ' -f1) s=$(tail -n 1 "$tmp/t" | cut -d' ' -f2)
  printf '%-30s %8s bytes   peak %6d MB   %6s s\n' "$f" "$(stat -c %s "$tmp/$f")" "$((kb / 1024))" "$s"
done
