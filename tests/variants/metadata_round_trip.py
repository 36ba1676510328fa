#!/usr/bin/python3
"""Camera data, colour profile and resolution of a photograph survive open -> mark -> save
(the command line's text mark, and the in-place visible batch), read back by exiftool; a JPEG
written back in place keeps its quality (ImageMagick's estimate). A camera's JPEG keeps its IPTC,
comment and both EXIF segments, its EXIF-only resolution goes into PNG, TIFF and BMP, and its
thumbnail goes once the picture is marked or turned. Our own files are read by the
other programs: bitmaps and icons with a profile, a bitmap with alpha, and an icon above 256
pixels, by ImageMagick, libvips, GraphicsMagick and Pillow.

    metadata_round_trip.py CLI PHOTO.bmp
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

from PIL import Image, ImageCms


def run(*args):
    return subprocess.run(args, check=True, capture_output=True).stdout.decode()


def tags(path):
    return json.loads(run("exiftool", "-j", "-n", path))[0]


def main():
    cli, photo = os.path.abspath(sys.argv[1]), sys.argv[2]
    t = tempfile.mkdtemp()
    failures = []

    def check(what, got, want):
        ok = got == want
        print("%-44s %-5s %r" % (what, "ok" if ok else "FAIL", got if ok else (got, want)))
        if not ok:
            failures.append(what)

    icc = os.path.join(t, "s.icc")
    with open(icc, "wb") as f:
        f.write(ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes())
    src = os.path.join(t, "photo.jpg")
    run(cli, "convert", photo, src, "--quality", "90")
    run("exiftool", "-overwrite_original", "-Make=Lorvessan Optics", "-Model=LX-1",
        "-Orientation#=6", "-EXIF:XResolution=300", "-EXIF:YResolution=300",
        "-EXIF:ResolutionUnit=inches", "-JFIF:XResolution=300", "-JFIF:YResolution=300",
        "-JFIF:ResolutionUnit=inches", "-XMP-dc:Title=Rose", "-ICC_Profile<=" + icc, src)
    info = json.loads(run(cli, "info", src, "--json"))
    check("info orientation", info["orientation"], 6)
    check("info icc_profile", info["icc_profile"], "sRGB built-in")
    check("info camera", (info["camera_make"], info["camera_model"]), ("Lorvessan Optics", "LX-1"))
    check("info resolution", (info["resolution"]["x"], info["resolution"]["y"]), (300, 300))

    for ext in ("jpg", "png", "tif"):
        out = os.path.join(t, "marked." + ext)
        run(cli, "text", src, out, "--text", "Mark")
        m = tags(out)
        check(ext + " camera", (m.get("Make"), m.get("Model")), ("Lorvessan Optics", "LX-1"))
        check(ext + " profile", m.get("ProfileDescription"), "sRGB built-in")
        check(ext + " XMP title", m.get("Title"), "Rose")
        check(ext + " resolution", (round(m.get("XResolution", 0)), round(m.get("YResolution", 0))),
              (300, 300))
        if ext != "tif":  # a TIFF is written upright with orientation 1
            check(ext + " orientation", m.get("Orientation"), 6)

    # A bitmap holds the profile (in a version-5 header) and the resolution.
    out = os.path.join(t, "marked.bmp")
    run(cli, "text", src, out, "--text", "Mark")
    m = tags(out)
    check("bmp profile", m.get("ProfileDescription"), "sRGB built-in")
    check("bmp resolution", round(m.get("PixelsPerMeterX", 0) * 0.0254), 300)

    # A camera's JPEG: resolution in EXIF only (no JFIF density), IPTC, a comment, a thumbnail
    # and a second EXIF segment.
    cam = os.path.join(t, "camera.jpg")
    run(cli, "convert", photo, cam, "--quality", "90")
    thumb = os.path.join(t, "thumb.jpg")
    Image.new("RGB", (16, 12), (200, 0, 0)).save(thumb)
    run("exiftool", "-overwrite_original", "-JFIF:all=", "-EXIF:XResolution=240",
        "-EXIF:YResolution=240", "-EXIF:ResolutionUnit=inches", "-Make=Lorvessan Optics",
        "-ThumbnailImage<=" + thumb, "-IPTC:Caption-Abstract=A rose", "-IPTC:Keywords=flower",
        "-IPTC:CopyrightNotice=(c) Ann", "-Comment=shot at noon", cam)
    _add_second_exif(cam)
    check("camera info resolution", json.loads(run(cli, "info", cam, "--json"))["resolution"],
          {"unit": "dpi", "x": 240.0, "y": 240.0})
    for ext, key, scale in (("png", "PixelsPerUnitX", 0.0254), ("tif", "XResolution", 1),
                            ("bmp", "PixelsPerMeterX", 0.0254)):
        out = os.path.join(t, "camera." + ext)
        run(cli, "convert", cam, out)
        check("camera %s resolution" % ext, round(tags(out).get(key, 0) * scale), 240)
    kept = os.path.join(t, "camera_copy.jpg")
    run(cli, "convert", cam, kept)
    check("camera jpg keeps both EXIF segments", _exif_segments(kept), 2)
    check("camera jpg keeps its thumbnail", "ThumbnailImage" in tags(kept), True)
    marked = os.path.join(t, "camera_marked.jpg")
    run(cli, "text", cam, marked, "--text", "Mark")
    m = tags(marked)
    check("camera IPTC kept", (m.get("Caption-Abstract"), m.get("Keywords"),
                               m.get("CopyrightNotice")), ("A rose", "flower", "(c) Ann"))
    check("camera comment kept", m.get("Comment"), "shot at noon")
    check("camera stale thumbnail dropped", "ThumbnailImage" in m, False)
    turned = os.path.join(t, "camera_turned.jpg")
    run(cli, "rotate", cam, turned, "--angle", "90")
    check("turned: stale thumbnail dropped", "ThumbnailImage" in tags(turned), False)

    # A PNG's texts come back as they went in.
    png = os.path.join(t, "texts.png")
    Image.new("RGB", (20, 10), (9, 90, 200)).save(png, pnginfo=_texts())
    out = os.path.join(t, "texts_marked.png")
    run(cli, "text", png, out, "--text", "M")
    m = tags(out)
    check("png text chunks", (m.get("Author"), m.get("Description")), ("Ann", "Gr\u00fc\u00dfe"))

    # The in-place visible batch keeps the quality the JPEG was written with.
    copy = os.path.join(t, "batch.jpg")
    shutil.copy(src, copy)
    run(cli, "batch", "--type", "text", "--text", "Mark", copy)
    check("batch keeps the JPEG quality", run("identify", "-format", "%Q", copy), "90")
    check("batch keeps the camera", tags(copy).get("Model"), "LX-1")

    # Bitmaps and icons with a colour profile, and a bitmap with alpha, read by the other
    # programs as we wrote them.
    rgba = Image.new("RGBA", (13, 9))
    rgba.putdata([((x * 19) & 255, (y * 27) & 255, (x * y * 3) & 255, (x * 20 + y * 7) & 255)
                  for y in range(9) for x in range(13)])
    rgba_png = os.path.join(t, "rgba.png")
    rgba.save(rgba_png)
    profiled_png = os.path.join(t, "profiled.png")
    with open(icc, "rb") as f:
        rgba.convert("RGB").save(profiled_png, icc_profile=f.read())
    for name, source, ext, mode in (("bmp with a profile", profiled_png, "bmp", "RGB"),
                                    ("icon with a profile", profiled_png, "ico", "RGB"),
                                    ("bmp with alpha", rgba_png, "bmp", "RGBA")):
        out = os.path.join(t, "written_%s.%s" % (name.split()[-1], ext))
        run(cli, "convert", source, out)
        want = list(Image.open(source).convert(mode).getdata())
        for reader in ("pillow", "convert", "vips"):
            if reader != "pillow" and not shutil.which(reader):
                continue
            ref = os.path.join(t, "read_%s.png" % reader)
            if reader == "pillow":
                got = Image.open(out)
            else:
                args = ([reader, out, "PNG32:" + ref] if reader == "convert"
                        else ["vips", "copy", out, ref])
                ok = subprocess.run(args, capture_output=True).returncode == 0
                got = Image.open(ref) if ok else None
            check("%s read by %s" % (name, reader),
                  got is not None and list(got.convert(mode).getdata()) == want, True)

    # An icon of a large picture, read by the other programs as we wrote it.
    big = os.path.join(t, "big.png")
    img = Image.new("RGBA", (300, 280))
    img.putdata([(x & 255, y & 255, (x ^ y) & 255, (x + y) & 255) for y in range(280) for x in range(300)])
    img.save(big)
    ico = os.path.join(t, "big.ico")
    run(cli, "convert", big, ico)
    for reader in ("convert", "gm convert"):
        ref = os.path.join(t, "ico_%s.png" % reader.split()[0])
        subprocess.run(reader.split() + [ico, "PNG32:" + ref], check=True, capture_output=True)
        check("icon > 256 px read by " + reader.split()[0], list(Image.open(ref).convert("RGBA").getdata())
              == list(img.getdata()), True)
    check("icon > 256 px read by pillow", list(Image.open(ico).convert("RGBA").getdata())
          == list(img.getdata()), True)

    shutil.rmtree(t, ignore_errors=True)
    print("%d checks failed" % len(failures))
    return 1 if failures else 0


def _segments(data):
    """(marker, payload) of each segment before the scan."""
    i = 2
    while i + 4 <= len(data) and data[i] == 0xFF and data[i + 1] != 0xDA:
        n = data[i + 2] << 8 | data[i + 3]
        yield data[i + 1], data[i + 4:i + 2 + n]
        i += 2 + n


def _exif_segments(path):
    with open(path, "rb") as f:
        data = f.read()
    return sum(1 for m, p in _segments(data) if m == 0xE1 and p.startswith(b"Exif\0\0"))


def _add_second_exif(path):
    """A copy of the file's EXIF segment right after it, as some cameras write two."""
    with open(path, "rb") as f:
        data = f.read()
    i = 2
    for m, p in _segments(data):
        if m == 0xE1 and p.startswith(b"Exif\0\0"):
            end = i + 4 + len(p)
            data = data[:end] + data[i:end] + data[end:]
            break
        i += 4 + len(p)
    with open(path, "wb") as f:
        f.write(data)


def _texts():
    from PIL import PngImagePlugin
    info = PngImagePlugin.PngInfo()
    info.add_text("Author", "Ann")
    info.add_itxt("Description", "Gr\u00fc\u00dfe")
    return info


if __name__ == "__main__":
    sys.exit(main())
