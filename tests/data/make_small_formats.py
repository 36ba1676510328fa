#!/usr/bin/env python3
"""Writes the ICO, TGA, PCX, WBMP, WMF, PNM and Sun raster fixtures from the fixed 7 x 5 pattern
of bmp/make_fixtures.py. Files named im_* come from ImageMagick's convert (run here); the others
are put together byte by byte below, for layouts ImageMagick does not write. The tests compute
the same pattern and compare every pixel. Run from this folder: python3 make_small_formats.py"""
import os
import struct
import subprocess
import tempfile
import zlib

W, H = 7, 5


def rgb(x, y):  # top-down coordinates
    return ((x * 37 + y * 11) & 255, (x * 5 + y * 71) & 255, ((x * 13) ^ (y * 29)) & 255)


def alpha(x, y):
    return (x * 40 + y * 10) & 255


def index(x, y, n):
    return (x + y * W) % n


def palette(n):
    if n == 2:
        return [(0, 0, 0), (255, 255, 255)]
    return [((i * 7) & 255, (i * 13) & 255, (i * 29) & 255) for i in range(n)]


def grey(x, y):
    return rgb(x, y)[0]


TMP = tempfile.mkdtemp()


def tmp(name):
    return os.path.join(TMP, name)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def convert(*args):
    subprocess.run(["convert", *args], check=True)


# Sources for ImageMagick: the colour pattern, it with alpha, its red channel as grey, and the
# two-colour index pattern.
write(tmp("pattern.ppm"), b"P6\n7 5\n255\n" + bytes(c for y in range(H) for x in range(W) for c in rgb(x, y)))
write(tmp("pattern.pam"), b"P7\nWIDTH 7\nHEIGHT 5\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" +
      bytes(c for y in range(H) for x in range(W) for c in rgb(x, y) + (alpha(x, y),)))
write(tmp("grey.pgm"), b"P5\n7 5\n255\n" + bytes(grey(x, y) for y in range(H) for x in range(W)))
write(tmp("mono.pbm"), b"P1\n7 5\n" + b"\n".join(
    b" ".join(b"1" if index(x, y, 2) == 0 else b"0" for x in range(W)) for y in range(H)) + b"\n")
P = tmp("pattern.ppm")
# ImageMagick writes one-bit PCX and Sun files only from an image it read with a palette.
convert(tmp("mono.pbm"), tmp("mono.gif"))

# ImageMagick-written files. For TGA it keeps its rows in the order it has and only records an
# orientation in the header, so the files say top-left, which is what they hold.
convert(P, "ico/im_32.ico")
convert(tmp("pattern.pam"), "ico/im_alpha.ico")
convert(tmp("pattern.pam"), "cur:ico/im_cursor.cur")
convert(P, "(", P, "-scale", "14x10", ")", "ico/im_two_sizes.ico")
convert(P, "-orient", "TopLeft", "tga/im_24.tga")
convert(P, "-compress", "RLE", "-orient", "TopLeft", "tga/im_24_rle.tga")
convert(P, "-type", "Palette", "-orient", "TopLeft", "tga/im_8_cmap.tga")
convert(tmp("grey.pgm"), "-orient", "TopLeft", "tga/im_8_grey.tga")
convert(tmp("pattern.pam"), "-orient", "TopLeft", "tga/im_32.tga")
convert(P, "pcx/im_24.pcx")
convert(P, "-type", "Palette", "pcx/im_8.pcx")
convert(tmp("mono.gif"), "pcx/im_1.pcx")
convert(tmp("mono.pbm"), "wbmp/im_1.wbmp")
convert(tmp("mono.pbm"), "-compress", "none", "pnm/im_p1.pbm")
convert(tmp("grey.pgm"), "-compress", "none", "pnm/im_p2.pgm")
convert(P, "-compress", "none", "pnm/im_p3.ppm")
convert(tmp("mono.pbm"), "pnm/im_p4.pbm")
convert(tmp("grey.pgm"), "pnm/im_p5.pgm")
convert(P, "pnm/im_p6.ppm")
convert(tmp("grey.pgm"), "-depth", "16", "pnm/im_p5_16.pgm")
convert(P, "-depth", "16", "pnm/im_p6_16.ppm")
convert(P, "ras/im_24.ras")
convert(P, "-type", "Palette", "ras/im_8.ras")
convert(tmp("mono.gif"), "ras/im_1.ras")
convert(tmp("pattern.pam"), "ras/im_32.ras")


# Byte-built files.
def dib_header(bpp, height, colors=0):
    return struct.pack("<IiiHHIIiiII", 40, W, height, 1, bpp, 0, 0, 0, 0, colors, 0)


def dib_stride(bits):
    return ((W * bits + 31) // 32) * 4


def dib_pal(pal):
    return b"".join(struct.pack("BBBB", b, g, r, 0) for (r, g, b) in pal)


def dib_rows_4bit(n):
    out = b""
    for r in range(H):
        y = H - 1 - r
        row = bytearray(dib_stride(4))
        for x in range(W):
            row[x // 2] |= index(x, y, n) << (4 if x % 2 == 0 else 0)
        out += bytes(row)
    return out


def dib_rows_24():
    out = b""
    for r in range(H):
        y = H - 1 - r
        row = b"".join(bytes((b, g, r_)) for (r_, g, b) in (rgb(x, y) for x in range(W)))
        out += row + b"\0" * (dib_stride(24) - len(row))
    return out


def and_mask(transparent):
    out = b""
    for r in range(H):
        y = H - 1 - r
        row = bytearray(dib_stride(1))
        for x in range(W):
            if transparent(x, y):
                row[x // 8] |= 0x80 >> (x % 8)
        out += bytes(row)
    return out


def ico(entries):  # entries: (width, height, bpp, data)
    out = struct.pack("<HHH", 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    for (w, h, bpp, data) in entries:
        out += struct.pack("<BBBBHHII", w & 255, h & 255, 0, 0, 1, bpp, len(data), offset)
        offset += len(data)
    return out + b"".join(e[3] for e in entries)


# 4-bit icon whose AND mask makes the pixels with x == y transparent.
ico4 = dib_header(4, 2 * H) + dib_pal(palette(16)) + dib_rows_4bit(16) + and_mask(lambda x, y: x == y)
write("ico/ico4_mask.ico", ico([(W, H, 4, ico4)]))


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


png = (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 2, 0, 0, 0)) +
       png_chunk(b"IDAT", zlib.compress(b"".join(b"\0" + bytes(c for x in range(W) for c in rgb(x, y))
                                                 for y in range(H)))) + png_chunk(b"IEND", b""))
# A 24-bit bitmap entry of 3 x 2 beside the 7 x 5 PNG entry: the PNG one is the largest.
small = struct.pack("<IiiHHIIiiII", 40, 3, 4, 1, 24, 0, 0, 0, 0, 0, 0) + b"\x10" * 24 + b"\0" * 8
write("ico/ico_png.ico", ico([(3, 2, 24, small), (W, H, 32, png)]))


def tga(image_type, depth, descriptor, pixels, cmap=b"", cmap_len=0, cmap_bits=0, cmap_first=0):
    header = struct.pack("<BBBHHBHHHHBB", 0, 1 if cmap_len else 0, image_type, cmap_first, cmap_len,
                         cmap_bits, 0, 0, W, H, depth, descriptor)
    return header + cmap + pixels


def rows(top_first):
    return range(H) if top_first else range(H - 1, -1, -1)


def tga16(x, y, with_alpha):
    r, g, b = rgb(x, y)
    v = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3)
    if with_alpha and alpha(x, y) >= 128:
        v |= 0x8000
    return struct.pack("<H", v)


write("tga/tga24_top.tga", tga(2, 24, 0x20, b"".join(
    bytes((b, g, r)) for y in rows(True) for (r, g, b) in (rgb(x, y) for x in range(W)))))
write("tga/tga15.tga", tga(2, 15, 0, b"".join(tga16(x, y, False) for y in rows(False) for x in range(W))))
write("tga/tga16_alpha.tga", tga(2, 16, 0x01, b"".join(tga16(x, y, True) for y in rows(False) for x in range(W))))
# Colour-mapped RLE whose map starts at entry 3 and whose packets run across rows; the map
# holds 16-bit entries. Pixel index + 3 is the map entry.
pal16 = palette(16)
cmap = b"".join(struct.pack("<H", ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3)) for (r, g, b) in pal16)
flat = [index(x, y, 16) + 3 for y in rows(False) for x in range(W)]
packets, i = b"", 0
while i < len(flat):
    n = 1
    while i + n < len(flat) and n < 128 and flat[i + n] == flat[i]:
        n += 1
    if n > 1:
        packets += bytes((0x80 | (n - 1), flat[i]))
        i += n
    else:
        j = i
        while j < len(flat) and j - i < 128 and (j + 1 >= len(flat) or flat[j + 1] != flat[j]):
            j += 1
        j = max(j, i + 1)
        packets += bytes((j - i - 1,)) + bytes(flat[i:j])
        i = j
write("tga/tga8_rle_cmap16.tga", tga(9, 8, 0, packets, cmap, 16, 16, 3))


def pcx_header(bits, planes, bpl, ega=b""):
    return (struct.pack("<BBBBHHHHHH", 10, 5, 1, bits, 0, 0, W - 1, H - 1, 72, 72) +
            ega.ljust(48, b"\0") + struct.pack("<BBHH", 0, planes, bpl, 1).ljust(64, b"\0"))


def pcx_rle(line):
    out = b""
    for v in line:
        out += bytes((v,)) if v < 0xC0 else bytes((0xC1, v))
    return out


# 16 colours as four bit planes.
pal16_bytes = b"".join(bytes(c) for c in pal16)
data = b""
for y in range(H):
    for p in range(4):
        line = bytearray(2)
        for x in range(W):
            if (index(x, y, 16) >> p) & 1:
                line[x // 8] |= 0x80 >> (x % 8)
        data += pcx_rle(line)
write("pcx/pcx4_planar.pcx", pcx_header(1, 4, 2, pal16_bytes) + data)

# Sun raster: byte-encoded 8-bit grey without a colour map, each row a run of its first pixel
# and the rest literal; the 0x80 escape appears as a literal.
data = b""
for y in range(H):
    row = [grey(x, y) for x in range(W)] + [0]  # padded to 16 bits
    row[1] = 0x80 if y == 2 else row[1]
    for v in row:
        data += b"\x80\x00" if v == 0x80 else bytes((v,))
run = b"\x80\x06\x2a\x00"  # seven copies of 0x2a, then the row padding
write("ras/ras8_rle_grey.ras", struct.pack(">8I", 0x59A66A95, W, H + 1, 8, len(data + run), 2, 0, 0) + data + run)


# Placeable metafiles: a DIBStretchBlt record with a 24-bit bitmap, and a StretchDIB one with
# a 4-bit bitmap behind a few records that carry no picture.
def placeable(records):
    head = struct.pack("<IHhhhhHI", 0x9AC6CDD7, 0, 0, 0, W, H, 96, 0)
    checksum = 0
    for k in range(0, 20, 2):
        checksum ^= struct.unpack("<H", head[k:k + 2])[0]
    body = b"".join(records) + struct.pack("<IH", 3, 0)
    meta = struct.pack("<HHHIHIH", 1, 9, 0x300, (18 + len(body)) // 2, 0, 0, 0)
    return head + struct.pack("<H", checksum) + meta + body


def record(function, params):
    return struct.pack("<IH", 3 + len(params) // 2, function) + params


dib24 = dib_header(24, H) + dib_rows_24()
stretchblt = record(0x0B41, struct.pack("<I8h", 0x00CC0020, H, W, 0, 0, H, W, 0, 0) + dib24)
write("wmf/dibstretchblt24.wmf", placeable([record(0x020B, struct.pack("<hh", 0, 0)), stretchblt]))
dib4 = dib_header(4, H, 16) + dib_pal(palette(16)) + dib_rows_4bit(16)
stretchdib = record(0x0F43, struct.pack("<IH8h", 0x00CC0020, 0, H, W, 0, 0, H, W, 0, 0) + dib4)
write("wmf/stretchdib4.wmf", placeable([record(0x020C, struct.pack("<hh", H, W)),
                                        record(0x0B41, struct.pack("<I8h", 0x00CC0020, 0, 0, 0, 0, H, W, 0, 0)),
                                        stretchdib]))
# The same 24-bit bitmap in a SetDIBitsToDevice record, as other writers place it.
setdibtodev = record(0x0D33, struct.pack("<9h", 0, H, 0, 0, 0, H, W, 0, 0) + dib24)
write("wmf/setdibtodev24.wmf", placeable([record(0x020C, struct.pack("<hh", H, W)), setdibtodev]))
