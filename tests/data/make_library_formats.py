#!/usr/bin/env python3
"""Writes the GIF, JPEG, PNG, TIFF and JPEG-2000 fixtures with ImageMagick (another encoder than
ours) from fixed patterns, plus a few damaged files built byte by byte. The tests compute the same
patterns and compare the decoded pixels. Run from this folder: python3 make_library_formats.py"""
import os
import struct
import subprocess
import tempfile

W, H = 7, 5  # the colour and grey patterns; odd width so rows need padding
SW, SH = 16, 16  # the smooth pattern for the lossy formats


def rgb(x, y):  # top-down coordinates, as in bmp/make_fixtures.py
    return ((x * 37 + y * 11) & 255, (x * 5 + y * 71) & 255, ((x * 13) ^ (y * 29)) & 255)


def grey(x, y):
    return (x * 36 + y * 50) & 255


def alpha(x, y):
    return (x * 40 + y * 10) & 255


def smooth(x, y):
    return (x * 16 + 8, y * 16 + 8, (x + y) * 8)


def smooth_grey(x, y):
    return x * 8 + y * 7


def ppm(path, w, h, fn):
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (w, h))
        f.write(bytes(c for y in range(h) for x in range(w) for c in fn(x, y)))


def pgm(path, fn, wide=False, w=W, h=H):
    with open(path, "wb") as f:
        f.write(b"P5\n%d %d\n%d\n" % (w, h, 65535 if wide else 255))
        for y in range(h):
            for x in range(w):
                v = fn(x, y)
                f.write(struct.pack(">H", v * 257) if wide else bytes([v]))


def pam(path, binary_alpha=False):
    with open(path, "wb") as f:
        f.write(b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" % (W, H))
        for y in range(H):
            for x in range(W):
                a = alpha(x, y)
                if binary_alpha:
                    a = 0 if (x + y) % 3 == 0 else 255
                f.write(bytes(rgb(x, y) + (a,)))


def im(*args):
    subprocess.run(["convert", *args], check=True)


def gif_bad_index(path):
    """A 4 x 1 GIF with a 2-entry colour table whose pixels use index 3."""
    codes = []
    for p in (0, 1, 3, 1):
        codes += [4, p]  # a clear code before every literal keeps the codes 3 bits wide
    codes.append(5)
    bits, nbits, data = 0, 0, bytearray()
    for c in codes:
        bits |= c << nbits
        nbits += 3
        while nbits >= 8:
            data.append(bits & 255)
            bits >>= 8
            nbits -= 8
    if nbits:
        data.append(bits & 255)
    out = b"GIF89a" + struct.pack("<HHBBB", 4, 1, 0x80, 0, 0) + bytes([0, 0, 0, 255, 255, 255])
    out += b"," + struct.pack("<HHHHB", 0, 0, 4, 1, 0) + bytes([2, len(data)]) + bytes(data) + b"\x00;"
    with open(path, "wb") as f:
        f.write(out)


def tiff_huge(path):
    """A little-endian TIFF whose header claims 1000000 x 1000000 grey pixels."""
    entries = [(256, 4, 1, 1000000), (257, 4, 1, 1000000), (258, 3, 1, 8), (259, 3, 1, 1),
               (262, 3, 1, 1), (273, 4, 1, 8), (277, 3, 1, 1), (278, 4, 1, 1000000), (279, 4, 1, 16)]
    ifd = struct.pack("<H", len(entries))
    for tag, kind, count, value in entries:
        ifd += struct.pack("<HHII", tag, kind, count, value)
    ifd += struct.pack("<I", 0)
    with open(path, "wb") as f:
        f.write(b"II*\x00" + struct.pack("<I", 24) + bytes(16) + ifd)


def main():
    tmp = tempfile.mkdtemp()
    pat, grey_pgm, grey16, smooth_ppm = (os.path.join(tmp, n) for n in
                                         ("pattern.ppm", "grey.pgm", "grey16.pgm", "smooth.ppm"))
    rgba, rgba_binary = os.path.join(tmp, "rgba.pam"), os.path.join(tmp, "rgba_binary.pam")
    ppm(pat, W, H, rgb)
    ppm(smooth_ppm, SW, SH, smooth)
    pgm(grey_pgm, grey)
    pgm(grey16, grey, wide=True)
    smooth_pgm = os.path.join(tmp, "smooth.pgm")
    pgm(smooth_pgm, smooth_grey, w=SW, h=SH)
    pam(rgba)
    pam(rgba_binary, binary_alpha=True)
    for d in ("gif", "jpeg", "png", "tiff", "jp2"):
        os.makedirs(d, exist_ok=True)

    im(pat, "PNG24:png/im_rgb.png")
    im(rgba, "PNG32:png/im_rgba.png")
    im(pat, "-depth", "16", "PNG48:png/im_rgb16.png")
    im(grey_pgm, "-define", "png:color-type=0", "png/im_gray8.png")
    im(grey16, "-define", "png:color-type=0", "-define", "png:bit-depth=16", "png/im_gray16.png")
    im(grey_pgm, "-threshold", "50%", "-define", "png:color-type=0", "-define", "png:bit-depth=1",
       "png/im_gray1.png")
    im(pat, "PNG8:png/im_palette.png")
    im(rgba_binary, "PNG8:png/im_palette_trns.png")
    im(pat, "-interlace", "PNG", "PNG24:png/im_interlaced.png")

    im(pat, "gif/im_palette.gif")
    im(rgba_binary, "gif/im_transparent.gif")
    im(pat, "-interlace", "GIF", "gif/im_interlaced.gif")
    im(pat, "(", pat, "-negate", ")", "gif/im_two_frames.gif")
    gif_bad_index("gif/bad_palette_index.gif")

    im(smooth_ppm, "-quality", "95", "-sampling-factor", "1x1", "jpeg/im_rgb.jpg")
    im(smooth_ppm, "-quality", "95", "-interlace", "JPEG", "-sampling-factor", "1x1", "jpeg/im_progressive.jpg")
    im(smooth_pgm, "-quality", "95", "jpeg/im_gray.jpg")
    im(smooth_ppm, "-colorspace", "CMYK", "-quality", "95", "-sampling-factor", "1x1", "jpeg/im_cmyk.jpg")

    im(pat, "-compress", "LZW", "tiff/im_rgb_lzw.tif")
    im(pat, "-compress", "Zip", "-define", "tiff:tile-geometry=16x16", "tiff/im_rgb_zip_tiled.tif")
    im(rgba, "-compress", "None", "tiff/im_rgba.tif")
    im(grey16, "-depth", "16", "-compress", "LZW", "tiff/im_gray16.tif")
    im(pat, "-type", "Palette", "-compress", "LZW", "tiff/im_palette.tif")
    im(grey_pgm, "-threshold", "50%", "-type", "Bilevel", "-compress", "Group4", "tiff/im_bilevel_g4.tif")
    tiff_huge("tiff/huge_dimensions.tif")

    im(pat, "-quality", "100", "jp2/im_rgb_lossless.jp2")
    im(grey_pgm, "-quality", "100", "jp2/im_gray_lossless.j2k")
    im(smooth_ppm, "-quality", "40", "jp2/im_rgb_lossy.jp2")


if __name__ == "__main__":
    main()
