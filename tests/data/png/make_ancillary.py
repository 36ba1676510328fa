#!/usr/bin/python3
"""A 9 x 7 RGB picture by Pillow with the ancillary chunks a PNG may carry beside its pixels:
gAMA, cHRM, sBIT, bKGD, tIME, pHYs with only an aspect ratio, and an iTXt text with a language
tag and a translated keyword. Run from tests/data/png with /usr/bin/python3."""
import struct
import zlib

from PIL import Image, PngImagePlugin

img = Image.new("RGB", (9, 7))
img.putdata([((x * 29) & 255, (y * 37) & 255, (x * y * 5) & 255) for y in range(7) for x in range(9)])
info = PngImagePlugin.PngInfo()
info.add(b"gAMA", struct.pack(">I", 45455))
info.add(b"cHRM", struct.pack(">8I", 31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000))
info.add(b"sBIT", bytes((5, 6, 5)))
info.add(b"bKGD", struct.pack(">3H", 10, 200, 30))
info.add(b"tIME", struct.pack(">HBBBBB", 2024, 2, 29, 23, 59, 58))
info.add_itxt("Title", "Rose", lang="de-CH", tkey="Titel")
info.add_text("Author", "Ann")
img.save("pil_ancillary.png", pnginfo=info)

# Pillow writes pHYs only from a resolution, so the aspect ratio goes in before IDAT by hand.
with open("pil_ancillary.png", "rb") as f:
    data = f.read()
body = b"pHYs" + struct.pack(">IIB", 2, 3, 0)
chunk = struct.pack(">I", 9) + body + struct.pack(">I", zlib.crc32(body))
at = data.index(b"IDAT") - 4
with open("pil_ancillary.png", "wb") as f:
    f.write(data[:at] + chunk + data[at:])
