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
