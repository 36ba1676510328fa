#!/usr/bin/env python3
"""Writes the BMP fixtures of this folder from a fixed 7 x 5 pattern, byte by byte, so that they
do not depend on our own encoder. The tests compute the same pattern and compare every pixel.
Run from this folder: python3 make_fixtures.py (the im_*.bmp files come from ImageMagick, see
../README.md)."""
import struct

W, H = 7, 5  # odd width: 24-bit rows need padding


def rgb(x, y):  # top-down coordinates
    return ((x * 37 + y * 11) & 255, (x * 5 + y * 71) & 255, ((x * 13) ^ (y * 29)) & 255)


def index(x, y, n):
    return (x + y * W) % n


def palette(n):
    if n == 2:
        return [(0, 0, 0), (255, 255, 255)]
    return [((i * 7) & 255, (i * 13) & 255, (i * 29) & 255) for i in range(n)]


def stride(bits):
    return ((W * bits + 31) // 32) * 4


def file_header(pixel_offset, size):
    return b"BM" + struct.pack("<IHHI", size, 0, 0, pixel_offset)


def info_header(bpp, compression=0, height=H, colors=0, image_size=0):
    return struct.pack("<IiiHHIIiiII", 40, W, height, 1, bpp, compression, image_size, 2835, 2835, colors, 0)


def pal_bytes(pal):
    return b"".join(struct.pack("BBBB", b, g, r, 0) for (r, g, b) in pal)


def rows_bottom_up():
    return [H - 1 - r for r in range(H)]  # file row r holds top-down row H-1-r


def write(name, header, pixels):
    with open(name, "wb") as f:
        f.write(header + pixels)


def packed_row(y, bits, n):
    out = bytearray(stride(bits))
    for x in range(W):
        v = index(x, y, n)
        if bits == 8:
            out[x] = v
        elif bits == 4:
            out[x // 2] |= v << (4 if x % 2 == 0 else 0)
        else:
            out[x // 8] |= v << (7 - x % 8)
    return bytes(out)


def simple(name, bits, top_down=False):
    if bits == 24:
        pal = b""
        rows = []
        for y in range(H):
            row = bytearray()
            for x in range(W):
                r, g, b = rgb(x, y)
                row += bytes((b, g, r))
            row += bytes(stride(24) - len(row))
            rows.append(bytes(row))
    else:
        n = 1 << bits
        pal = pal_bytes(palette(n))
        rows = [packed_row(y, bits, n) for y in range(H)]
    order = range(H) if top_down else rows_bottom_up()
    pixels = b"".join(rows[y] for y in order)
    offset = 14 + 40 + len(pal)
    hdr = file_header(offset, offset + len(pixels)) + info_header(bits, 0, -H if top_down else H) + pal
    write(name, hdr, pixels)


def rle(name, bits):
    n = 1 << bits
    pal = pal_bytes(palette(n))
    data = bytearray()
    for y in rows_bottom_up():
        vals = [index(x, y, n) for x in range(W)]
        if bits == 8:
            # first pixel as an encoded run, the rest as one absolute run (padded to 16 bits)
            data += bytes((1, vals[0]))
            rest = vals[1:]
            data += bytes((0, len(rest))) + bytes(rest)
            if len(rest) % 2:
                data += b"\0"
        else:
            # RLE4: encoded runs of two pixels each (alternating nibbles)
            x = 0
            while x < W:
                cnt = min(2, W - x)
                hi = vals[x]
                lo = vals[x + 1] if cnt == 2 else 0
                data += bytes((cnt, (hi << 4) | lo))
                x += cnt
        data += b"\0\0"  # end of line
    data += b"\0\1"  # end of bitmap
    offset = 14 + 40 + len(pal)
    comp = 1 if bits == 8 else 2
    hdr = file_header(offset, offset + len(data)) + info_header(bits, comp, H, n, len(data)) + pal
    write(name, hdr, bytes(data))


def sixteen(name, bitfields):
    rows = []
    for y in range(H):
        row = bytearray()
        for x in range(W):
            r, g, b = rgb(x, y)
            if bitfields:  # 5-6-5
                v = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)
            else:  # 5-5-5
                v = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3)
            row += struct.pack("<H", v)
        row += bytes(stride(16) - len(row))
        rows.append(bytes(row))
    pixels = b"".join(rows[y] for y in rows_bottom_up())
    masks = struct.pack("<III", 0xF800, 0x07E0, 0x001F) if bitfields else b""
    offset = 14 + 40 + len(masks)
    hdr = file_header(offset, offset + len(pixels)) + info_header(16, 3 if bitfields else 0) + masks
    write(name, hdr, pixels)


def thirty_two(name, with_alpha):
    rows = []
    for y in range(H):
        row = bytearray()
        for x in range(W):
            r, g, b = rgb(x, y)
            a = (x * 40 + y * 10) & 255 if with_alpha else 0
            row += bytes((b, g, r, a))
        rows.append(bytes(row))
    pixels = b"".join(rows[y] for y in rows_bottom_up())
    if with_alpha:  # BITMAPV4HEADER with an alpha mask
        v4 = struct.pack("<IiiHHIIiiII", 108, W, H, 1, 32, 3, len(pixels), 2835, 2835, 0, 0)
        v4 += struct.pack("<IIII", 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000)
        v4 += b"BGRs" + bytes(36) + bytes(12)
        offset = 14 + len(v4)
        hdr = file_header(offset, offset + len(pixels)) + v4
    else:
        offset = 14 + 40
        hdr = file_header(offset, offset + len(pixels)) + info_header(32)
    write(name, hdr, pixels)


def os2_core(name):
    rows = []
    for y in range(H):
        row = bytearray()
        for x in range(W):
            r, g, b = rgb(x, y)
            row += bytes((b, g, r))
        row += bytes(stride(24) - len(row))
        rows.append(bytes(row))
    pixels = b"".join(rows[y] for y in rows_bottom_up())
    core = struct.pack("<IHHHH", 12, W, H, 1, 24)
    offset = 14 + 12
    write(name, file_header(offset, offset + len(pixels)) + core, pixels)


def os2_v2_short(name):
    """OS/2 2.x header cut to its first 16 bytes (width, height, planes, depth), 8-bit with
    four-byte palette entries."""
    pal = palette(256)
    rows = []
    for y in range(H):
        row = bytes(index(x, y, 256) for x in range(W))
        rows.append(row + bytes(stride(8) - len(row)))
    pixels = b"".join(rows[y] for y in rows_bottom_up())
    header = struct.pack("<IIIHH", 16, W, H, 1, 8)
    offset = 14 + 16 + 4 * 256
    write(name, file_header(offset, offset + len(pixels)) + header + pal_bytes(pal), pixels)


def pattern_ppm(name):
    body = b"".join(bytes(rgb(x, y)) for y in range(H) for x in range(W))
    with open(name, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (W, H) + body)


if __name__ == "__main__":
    for bits in (1, 4, 8, 24):
        simple("bmp%d.bmp" % bits, bits)
    simple("bmp24_topdown.bmp", 24, top_down=True)
    simple("bmp8_topdown.bmp", 8, top_down=True)
    rle("bmp8_rle.bmp", 8)
    rle("bmp4_rle.bmp", 4)
    sixteen("bmp16_555.bmp", False)
    sixteen("bmp16_565.bmp", True)
    thirty_two("bmp32.bmp", False)
    thirty_two("bmp32_alpha.bmp", True)
    os2_core("os2_core24.bmp")
    os2_v2_short("os2_v2_16.bmp")
    pattern_ppm("/tmp/lorvessan_pattern.ppm")
