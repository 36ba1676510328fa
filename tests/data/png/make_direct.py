#!/usr/bin/python3
"""Writes the files the two PNG readers are held against each other with: the common kinds (8-bit
grey, grey and alpha, RGB, RGBA) from Pillow and ImageMagick with every filter, metadata before and
after the image data, and damaged files built byte by byte. Run from tests/data/png with Debian's
python3 (Pillow is its package): /usr/bin/python3 make_direct.py"""
import io
import os
import struct
import subprocess
import tempfile
import zlib

from PIL import Image, ImageCms, PngImagePlugin

W, H = 33, 21  # odd width; smooth with a little noise, so every filter finds rows to win
OUT = "direct"


def pixel(x, y):
    n = ((x * 7919 + y * 104729) * 2654435761 >> 7) & 31  # noise of 0-31
    return ((x * 7 + y * 3 + n) & 255, (y * 11 + n * 2) & 255, ((x + y) * 5 + n) & 255,
            (x * 9 + y * 4 + n) & 255)


def picture(mode):
    rgba = Image.new("RGBA", (W, H))
    rgba.putdata([pixel(x, y) for y in range(H) for x in range(W)])
    return rgba if mode == "RGBA" else rgba.convert(mode)


def chunks(data):
    out, at = [], 8
    while at < len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        out.append((data[at + 4:at + 8], data[at + 8:at + 8 + length]))
        at += 12 + length
    return out


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def assemble(parts):
    return b"\x89PNG\r\n\x1a\n" + b"".join(chunk(k, b) for k, b in parts)


def write(name, data):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


def ihdr(color_type):
    return struct.pack(">IIBBBBB", W, H, 8, color_type, 0, 0, 0)


def raw_rows(color_type, filter_byte=0):
    img = picture({0: "L", 2: "RGB", 4: "LA", 6: "RGBA"}[color_type])
    row = W * len(img.getbands())
    flat = img.tobytes()
    return b"".join(bytes([filter_byte]) + flat[y * row:(y + 1) * row] for y in range(H))


def pillow_files():
    for mode, kind in (("L", "grey"), ("LA", "grey_alpha"), ("RGB", "rgb"), ("RGBA", "rgba")):
        buf = io.BytesIO()
        picture(mode).save(buf, "PNG")
        write("pil_%s.png" % kind, buf.getvalue())
    # Metadata before the image data: texts of the three kinds, EXIF, a profile, resolution.
    info = PngImagePlugin.PngInfo()
    info.add_text("Title", "Lorvessan test")
    info.add_text("Comment", "compressed " * 20, zip=True)
    info.add_itxt("Author", "Zoë", lang="fr", tkey="Auteur")
    exif = Image.Exif()
    exif[0x010F] = "Test camera"
    icc = ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()  # littlecms's
    buf = io.BytesIO()
    picture("RGB").save(buf, "PNG", pnginfo=info, exif=exif.tobytes(), icc_profile=icc,
                        dpi=(300, 150))
    data = buf.getvalue()
    write("pil_metadata_before.png", data)
    # The same chunks moved after the image data, where texts and EXIF may also stand.
    parts = chunks(data)
    late = [p for p in parts if p[0] in (b"tEXt", b"zTXt", b"iTXt", b"eXIf")]
    rest = [p for p in parts if p not in late]
    end = [i for i, p in enumerate(rest) if p[0] == b"IDAT"][-1] + 1
    write("pil_metadata_after.png", assemble(rest[:end] + late + rest[end:]))


def imagemagick_files():
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "p.png")
        picture("RGBA").save(src)
        for kind, args in (("grey", ["-alpha", "off", "-type", "Grayscale"]),
                           ("grey_alpha", ["-type", "GrayscaleAlpha"]),
                           ("rgb", ["-alpha", "off", "-type", "TrueColor"]),
                           ("rgba", ["-type", "TrueColorAlpha"])):
            subprocess.run(["convert", src, *args, "-define", "png:exclude-chunks=date,time",
                            os.path.join(OUT, "im_%s.png" % kind)], check=True)


def paeth(a, b, c):
    pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def filtered(rows, bpp, filter_of_row):
    """The rows with each one's filter applied, filter byte first."""
    out, prev = b"", bytes(len(rows[0]))
    for y, row in enumerate(rows):
        f = filter_of_row(y)
        line = bytearray([f])
        for i, v in enumerate(row):
            a = row[i - bpp] if i >= bpp else 0
            b, c = prev[i], prev[i - bpp] if i >= bpp else 0
            pred = (0, a, b, (a + b) // 2, paeth(a, b, c))[f]
            line.append((v - pred) & 255)
        out += bytes(line)
        prev = row
    return out


def filter_files():
    """Every filter on every row, then all five taking turns, for each of the four layouts."""
    for color_type, kind, bpp in ((0, "grey", 1), (4, "grey_alpha", 2), (2, "rgb", 3),
                                  (6, "rgba", 4)):
        flat = raw_rows(color_type)
        rows = [flat[y * (W * bpp + 1) + 1:(y + 1) * (W * bpp + 1)] for y in range(H)]
        for name, of_row in [("filter%d" % f, lambda y, f=f: f) for f in range(5)] + [
                ("filters_mixed", lambda y: y % 5)]:
            write("own_%s_%s.png" % (kind, name), assemble([
                (b"IHDR", ihdr(color_type)), (b"IDAT", zlib.compress(filtered(rows, bpp, of_row))),
                (b"IEND", b"")]))


def split_idat(data, size):
    """The image data spread over IDAT chunks of size bytes."""
    parts, out = chunks(data), []
    stream = b"".join(b for k, b in parts if k == b"IDAT")
    for k, b in parts:
        if k == b"IDAT":
            if stream:
                out += [(b"IDAT", stream[i:i + size]) for i in range(0, len(stream), size)]
                stream = b""
        else:
            out.append((k, b))
    return assemble(out)


def damaged_files():
    good = raw_rows(2)
    stream = zlib.compress(good, 9)
    tail = [(b"IEND", b"")]
    write("many_idat.png", split_idat(assemble([(b"IHDR", ihdr(6)), (b"IDAT", zlib.compress(
        raw_rows(6)))] + tail), 97))
    # One wrong CRC on the second of three IDAT chunks.
    data = bytearray(split_idat(assemble([(b"IHDR", ihdr(2)), (b"IDAT", stream)] + tail),
                                (len(stream) + 2) // 3))
    second = 8 + 25 + 12 + (len(stream) + 2) // 3
    data[second + 8 + (len(stream) + 2) // 3] ^= 0x5A
    write("bad_idat_crc.png", bytes(data))
    write("truncated_zlib.png", assemble([(b"IHDR", ihdr(2)), (b"IDAT", stream[:len(stream) // 2])]
                                          + tail))
    write("bad_adler32.png", assemble([(b"IHDR", ihdr(2)),
                                       (b"IDAT", stream[:-1] + bytes([stream[-1] ^ 1]))] + tail))
    rows = bytearray(good)
    rows[(W * 3 + 1) * 7] = 5  # row 7's filter byte
    write("filter_byte_5.png", assemble([(b"IHDR", ihdr(2)),
                                         (b"IDAT", zlib.compress(bytes(rows)))] + tail))
    half = len(stream) // 2
    write("idat_split_by_text.png", assemble([(b"IHDR", ihdr(2)), (b"IDAT", stream[:half]),
                                              (b"tEXt", b"Comment\0between"),
                                              (b"IDAT", stream[half:])] + tail))
    write("extra_after_zlib.png", assemble([(b"IHDR", ihdr(2)), (b"IDAT", stream + b"\0\0\0")]
                                            + tail))
    write("short_picture.png", assemble([(b"IHDR", ihdr(2)),
                                         (b"IDAT", zlib.compress(good[:-W]))] + tail))
    write("long_picture.png", assemble([(b"IHDR", ihdr(2)),
                                        (b"IDAT", zlib.compress(good + bytes(W * 3 + 1)))] + tail))
    write("no_iend.png", assemble([(b"IHDR", ihdr(2)), (b"IDAT", stream),
                                   (b"tEXt", b"Comment\0no end")]))
    # A 256-byte window declared, distances far beyond it: zlib refuses them.
    small_window = bytes([0x08, 0x1D]) + stream[2:]
    write("small_window.png", assemble([(b"IHDR", ihdr(2)), (b"IDAT", small_window)] + tail))
    data = bytearray(assemble([(b"IHDR", ihdr(2)), (b"IDAT", stream)] + tail))
    data[8 + 8 + 13] ^= 1  # the IHDR's CRC
    write("bad_ihdr_crc.png", bytes(data))
    write("trns_rgb.png", assemble([(b"IHDR", ihdr(2)), (b"tRNS", b"\0\1\0\2\0\3"),
                                    (b"IDAT", stream)] + tail))


os.makedirs(OUT, exist_ok=True)
pillow_files()
imagemagick_files()
filter_files()
damaged_files()
