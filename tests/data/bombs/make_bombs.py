#!/usr/bin/env python3
"""Small files that claim a huge image: each is a valid small fixture of tests/data with its
size fields raised far past the decoder pixel limit (2^28). Run from this folder."""
import struct
import zlib


def read(path):
    with open('../' + path, 'rb') as f:
        return bytearray(f.read())


def write(name, data):
    with open(name, 'wb') as f:
        f.write(bytes(data))


def png_with_size(data, width, height, ihdr_at=8):
    struct.pack_into('>II', data, ihdr_at + 8, width, height)
    crc = zlib.crc32(bytes(data[ihdr_at + 4:ihdr_at + 8 + 13])) & 0xFFFFFFFF
    struct.pack_into('>I', data, ihdr_at + 8 + 13, crc)
    return data


def multibyte(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, 0x80 | (value & 0x7F))
        value >>= 7
    return bytes(out)


b = read('bmp/bmp24.bmp')
struct.pack_into('<ii', b, 18, 100000, 100000)
write('bmp_100000x100000.bmp', b)

g = read('gif/im_palette.gif')
struct.pack_into('<HH', g, 6, 65535, 65535)
at = g.index(b'\x2c', 13 + 3 * (2 << (g[10] & 7)))  # the first image descriptor
struct.pack_into('<HH', g, at + 5, 65535, 65535)
write('gif_65535x65535.gif', g)

j = read('jpeg/im_rgb.jpg')
sof = j.index(b'\xff\xc0')
struct.pack_into('>HH', j, sof + 5, 60000, 60000)
write('jpeg_60000x60000.jpg', j)

write('png_1000000x1000000.png', png_with_size(read('png/im_rgb.png'), 1000000, 1000000))

i = read('ico/ico_png.ico')
offset = struct.unpack_from('<I', i, 6 + 16 + 12)[0]  # the second entry holds the PNG
write('ico_png_1000000x1000000.ico', png_with_size(i, 1000000, 1000000, offset + 8))

i = read('ico/im_32.ico')
offset = struct.unpack_from('<I', i, 6 + 12)[0]
struct.pack_into('<ii', i, offset + 4, 100000, 200000)  # the height counts the mask too
write('ico_bmp_100000x100000.ico', i)

t = read('tiff/im_rgb_lzw.tif')
assert t[:2] == b'II'
ifd = struct.unpack_from('<I', t, 4)[0]
for k in range(struct.unpack_from('<H', t, ifd)[0]):
    e = ifd + 2 + 12 * k
    tag, kind = struct.unpack_from('<HH', t, e)
    if tag in (256, 257):
        if kind == 3:
            struct.pack_into('<H', t, e + 8, 65535)
        else:
            struct.pack_into('<I', t, e + 8, 100000)
write('tiff_huge.tif', t)

a = read('tga/im_24.tga')
struct.pack_into('<HH', a, 12, 65535, 65535)
write('tga_65535x65535.tga', a)

p = read('pcx/im_8.pcx')
struct.pack_into('<HHHH', p, 4, 0, 0, 65533, 65533)
struct.pack_into('<H', p, 66, 65534)  # bytes per line for the claimed width
write('pcx_65534x65534.pcx', p)

write('wbmp_100000x100000.wbmp', b'\x00\x00' + multibyte(100000) + multibyte(100000) + b'\xff' * 16)

w = read('wmf/stretchdib4.wmf')
struct.pack_into('<hhhh', w, 6, 0, 0, 32767, 32767)
checksum = 0
for k in range(10):
    checksum ^= struct.unpack_from('<H', w, 2 * k)[0]
struct.pack_into('<H', w, 20, checksum)
ext = w.index(b'\x0c\x02')  # SetWindowExt: height, width
struct.pack_into('<hh', w, ext + 2, 32767, 32767)
dib = w.index(b'\x28\x00\x00\x00')
struct.pack_into('<ii', w, dib + 4, 32767, 32767)
write('wmf_32767x32767.wmf', w)

k = read('jp2/im_gray_lossless.j2k')
siz = k.index(b'\xff\x51')
struct.pack_into('>II', k, siz + 6, 100000, 100000)
struct.pack_into('>II', k, siz + 22, 100000, 100000)  # the tile size
write('jp2_100000x100000.j2k', k)

write('pnm_100000x100000.pgm', b'P5\n100000 100000\n255\n' + b'\x80' * 64)

r = read('ras/im_8.ras')
struct.pack_into('>II', r, 4, 100000, 100000)
write('ras_100000x100000.ras', r)

# Within the pixel limit but far beyond a small address space: the allocation itself fails.
write('png_16384x16384.png', png_with_size(read('png/im_rgb.png'), 16384, 16384))
j = read('jpeg/im_rgb.jpg')
sof = j.index(b'\xff\xc0')
struct.pack_into('>HH', j, sof + 5, 16384, 16384)
write('jpeg_16384x16384.jpg', j)
i = read('ico/ico_png.ico')
offset = struct.unpack_from('<I', i, 6 + 16 + 12)[0]
write('ico_png_16384x16384.ico', png_with_size(i, 16384, 16384, offset + 8))
t = read('tiff/im_rgb_lzw.tif')
ifd = struct.unpack_from('<I', t, 4)[0]
for k in range(struct.unpack_from('<H', t, ifd)[0]):
    e = ifd + 2 + 12 * k
    tag, kind = struct.unpack_from('<HH', t, e)
    if tag in (256, 257):
        struct.pack_into('<H' if kind == 3 else '<I', t, e + 8, 16384)
write('tiff_16384x16384.tif', t)

# An RLE8 bitmap whose stream stops short of its end-of-bitmap code: refused by the data it
# lacks even where the pixel limit is raised past its size.
b = read('bmp/bmp8_rle.bmp')
assert struct.unpack_from('<I', b, 30)[0] == 1 and b[-2:] == b'\x00\x01'
struct.pack_into('<ii', b, 18, 30000, 30000)
write('bmp_rle8_30000x30000.bmp', b[:-2])

# A 20 KB TIFF of 160 x 160 pixels claiming 65535 samples of 8 bits each (1.6 GB of samples).
entries = [(256, 3, 1, 160), (257, 3, 1, 160), (258, 3, 1, 8), (259, 3, 1, 1), (262, 3, 1, 1),
           (273, 4, 1, 0), (277, 3, 1, 65535), (278, 3, 1, 160), (279, 4, 1, 20000),
           (284, 3, 1, 1)]
ifd_size = 2 + 12 * len(entries) + 4
data_at = 8 + ifd_size
t = bytearray(b'II*\x00' + struct.pack('<I', 8) + struct.pack('<H', len(entries)))
for tag, kind, count, value in entries:
    if tag == 273:
        value = data_at
    t += struct.pack('<HHI', tag, kind, count)
    t += struct.pack('<HH', value, 0) if kind == 3 else struct.pack('<I', value)
t += struct.pack('<I', 0) + bytes(20000)
write('tiff_65535_samples.tif', t)

# Not a bomb but a true 16384 x 16384 picture (256 MB of 8-bit pixels) in 1 KB: an RLE8 stream
# that ends at once, leaving every pixel at index 0. It needs its memory honestly.
b = read('bmp/bmp8_rle.bmp')
pixel_offset = struct.unpack_from('<I', b, 10)[0]
struct.pack_into('<ii', b, 18, 16384, 16384)
write('bmp_rle8_16384x16384_blank.bmp', b[:pixel_offset] + b'\x00\x01')
