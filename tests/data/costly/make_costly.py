#!/usr/bin/env python3
"""Small files that cost far more memory or time to decode than their size: each is a small
fixture of tests/data with a part added or a field changed. Run from this folder."""
import struct
import zlib


def read(path):
    with open('../' + path, 'rb') as f:
        return bytearray(f.read())


def write(name, data):
    with open(name, 'wb') as f:
        f.write(bytes(data))


def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack(
        '>I', zlib.crc32(kind + body) & 0xFFFFFFFF)


def before_iend(png, *chunks):
    at = png.rindex(b'IEND') - 4
    return png[:at] + b''.join(chunks) + png[at:]


MiB = 1 << 20
# Three texts that inflate to 6 MiB of ASCII, 6 MiB of Latin-1 (12 MiB in UTF-8) and 4 MiB of
# UTF-8: the second does not fit in what the first leaves of the 16 MiB bound.
write('png_texts_past_the_bound.png', before_iend(
    read('png/im_rgb.png'),
    chunk(b'zTXt', b'ascii\0\0' + zlib.compress(b'a' * (6 * MiB), 9)),
    chunk(b'zTXt', b'latin1\0\0' + zlib.compress(b'\xe9' * (6 * MiB), 9)),
    chunk(b'iTXt', b'utf8\0\1\0\0\0' + zlib.compress(b'c' * (4 * MiB), 9))))

# Within the pixel limit, but wider than libpng reads.
p = read('png/im_rgb.png')
struct.pack_into('>II', p, 16, 1000001, 1)
struct.pack_into('>I', p, 29, zlib.crc32(bytes(p[12:29])) & 0xFFFFFFFF)
write('png_1000001_wide.png', p)


def j2k(width, height, tile_w, tile_h, components=1, levels=5, tiles=1):
    """A JPEG-2000 codestream whose tiles hold only empty packets (a mid-grey picture)."""
    siz = struct.pack('>HIIIIIIIIH', 0, width, height, 0, 0, tile_w, tile_h, 0, 0, components)
    siz += b'\x07\x01\x01' * components
    out = b'\xff\x4f' + b'\xff\x51' + struct.pack('>H', 2 + len(siz)) + siz
    cod = struct.pack('>BBHBBBBBB', 0, 0, 1, 0, levels, 4, 4, 0, 1)
    out += b'\xff\x52' + struct.pack('>H', 2 + len(cod)) + cod
    qcd = b'\x40' + b'\x40' * (3 * levels + 1)
    out += b'\xff\x5c' + struct.pack('>H', 2 + len(qcd)) + qcd
    packets = b'\x00' * ((levels + 1) * components)
    for t in range(tiles):
        out += b'\xff\x90' + struct.pack('>HHIBB', 10, t, 12 + 2 + len(packets), 0, 1)
        out += b'\xff\x93' + packets
    return out + b'\xff\xd9'


# A grey picture at the pixel limit in one tile, which OpenJPEG holds as 32 bits a sample.
write('jp2_grey_16384x16384.j2k', j2k(16384, 16384, 16384, 16384))
# 65025 tiles of one pixel; OpenJPEG sets up every tile while it reads the header.
write('jp2_65025_tiles.j2k', j2k(255, 255, 1, 1, levels=0))
# Refused by the pixel limit, in tiles of one pixel.
write("jp2_refused_in_tiny_tiles.j2k", j2k(60000, 60000, 240, 240, components=3, levels=0))

# A progressive file with its shortest scan repeated to 500 and 501 scans in all (libjpeg
# warns of the repeated progression and goes on).
j = read('costly/progressive_32x32.jpg')
sos = [i for i in range(len(j) - 1) if j[i] == 0xFF and j[i + 1] == 0xDA]
eoi = j.rindex(b'\xff\xd9')
shortest = min(zip(sos, sos[1:] + [eoi]), key=lambda se: se[1] - se[0])
scan = j[shortest[0]:shortest[1]]
for n in (500, 501):
    write('jpeg_%d_scans.jpg' % n, j[:eoi] + scan * (n - len(sos)) + j[eoi:])
