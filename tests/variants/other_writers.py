#!/usr/bin/python3
"""Makes variants of one picture with every writer Debian has and checks that lorvessan-cli reads
each as the independent decoders do: exact for lossless formats, a stated tolerance for lossy
ones. Prints the table; exits 1 when a variant reads wrong.

    other_writers.py CLI [WORKDIR]

Writers: Pillow, ImageMagick, GraphicsMagick, libvips, netpbm, libtiff tools, OpenJPEG tools.
Reference decoder: Pillow (which turns a TIFF as its orientation tag says), opj_decompress
for JPEG-2000 (Pillow gives subsampled pictures the reference grid's size), or ImageMagick where
Pillow cannot read the file. Our side: `convert VARIANT out.png`, which keeps
every pixel and the alpha. Transparent pixels compare only their alpha.
"""
import os
import shutil
import subprocess
import sys
import tempfile

from PIL import Image

W, H = 61, 47  # odd sizes: rows need padding everywhere

# Largest channel difference allowed. Four-bit bit fields are widened to eight bits by
# shifting (ImageMagick) or by multiplying by 17 (us, the full range): up to 15 apart.
# A one-bit alpha field that is set ImageMagick and GraphicsMagick read as 128 (or 127), we as
# 255, what the writer had.
LOSSY = {"jpeg": 6, "jp2-lossy": 12, "4-bit fields": 15, "1-bit alpha": 128}
# Decoders round 16-bit samples to 8 bits differently (shift or divide by 257).
SIXTEEN_BIT = 1


def source(tmp):
    img = Image.new("RGBA", (W, H))
    px = img.load()
    for y in range(H):
        for x in range(W):
            a = 255 if y < 8 else (x * 255 // (W - 1))  # opaque band, then every alpha level
            px[x, y] = ((x * 4) & 255, (y * 5) & 255, (x * y) & 255, a)
    rgba = os.path.join(tmp, "src_rgba.png")
    img.save(rgba)
    img.convert("RGB").save(os.path.join(tmp, "src_rgb.png"))
    img.convert("RGB").save(os.path.join(tmp, "src_rgb.ppm"))
    grey = img.convert("LA")
    grey.save(os.path.join(tmp, "src_la.png"))
    grey.convert("L").save(os.path.join(tmp, "src_l.png"))
    grey.convert("L").save(os.path.join(tmp, "src_l.pgm"))
    img.convert("1").save(os.path.join(tmp, "src_1.png"))
    img.convert("1").save(os.path.join(tmp, "src_1.pbm"))
    return tmp


def variants(t):
    """(name, kind, command) with {out} the variant's path; kind is lossless or a LOSSY key."""
    s = lambda n: os.path.join(t, n)
    v = []
    pil = lambda src, mode, ext, **kw: (
        "/usr/bin/python3 -c \"from PIL import Image; im=Image.open('%s').convert('%s'); "
        "im.save('{out}', format='%s', %s)\"" % (s(src), mode, ext,
                                                  ", ".join("%s=%r" % i for i in kw.items())))
    # Pillow
    for mode in ("RGBA", "RGB", "LA", "L", "1", "P"):
        v.append(("pillow png " + mode, "lossless", ".png", pil("src_rgba.png", mode, "PNG")))
    for comp in ("raw", "tiff_lzw", "tiff_adobe_deflate", "packbits"):
        for mode in ("RGBA", "LA", "RGB", "L", "1"):
            v.append(("pillow tiff %s %s" % (mode, comp), "lossless", ".tif",
                      pil("src_rgba.png", mode, "TIFF", compression=comp)))
    for mode in ("RGB", "RGBA", "L", "P", "1"):
        v.append(("pillow bmp " + mode, "lossless", ".bmp", pil("src_rgba.png", mode, "BMP")))
    for mode in ("RGBA", "RGB", "LA", "L", "P"):
        for rle in (False, True):
            v.append(("pillow tga %s%s" % (mode, " rle" if rle else ""), "lossless", ".tga",
                      pil("src_rgba.png", mode, "TGA", compression="tga_rle" if rle else None)))
    v.append(("pillow jpeg", "jpeg", ".jpg", pil("src_rgba.png", "RGB", "JPEG", quality=90)))
    v.append(("pillow jpeg progressive", "jpeg", ".jpg",
              pil("src_rgba.png", "RGB", "JPEG", quality=90, progressive=True)))
    v.append(("pillow jpeg grey", "jpeg", ".jpg", pil("src_rgba.png", "L", "JPEG", quality=90)))
    v.append(("pillow ico RGBA", "lossless", ".ico", pil("src_rgba.png", "RGBA", "ICO")))
    v.append(("pillow gif", "lossless", ".gif", pil("src_rgba.png", "P", "GIF")))
    v.append(("pillow ppm", "lossless", ".ppm", pil("src_rgba.png", "RGB", "PPM")))
    v.append(("pillow pcx", "lossless", ".pcx", pil("src_rgba.png", "RGB", "PCX")))
    v.append(("pillow jp2 lossless", "lossless", ".jp2", pil("src_rgba.png", "RGB", "JPEG2000")))
    v.append(("pillow jp2 RGBA lossless", "lossless", ".jp2",
              pil("src_rgba.png", "RGBA", "JPEG2000")))
    # ImageMagick
    im = "convert %s " % s("src_rgba.png")
    for extra, name in (("", "striped"), ("-define tiff:tile-geometry=16x16", "tiled"),
                        ("-interlace plane", "planar"), ("-depth 16", "16-bit"),
                        ("-define tiff:alpha=associated", "associated"),
                        ("-define tiff:alpha=unassociated", "unassociated"),
                        ("-compress zip", "deflate"), ("-compress lzw -depth 16 -interlace plane", "16-bit planar lzw"),
                        ("-colorspace gray", "grey+alpha"), ("-colorspace gray -depth 16", "grey+alpha 16-bit")):
        v.append(("imagemagick tiff " + name, "lossless", ".tif", im + extra + " {out}"))
    for orient in ("TopRight", "BottomRight", "BottomLeft", "LeftTop", "RightTop", "RightBottom",
                   "LeftBottom"):
        v.append(("imagemagick tiff orient " + orient, "lossless", ".tif",
                  "convert %s -orient %s {out}" % (s("src_rgb.png"), orient)))
    for sub in ("RGB565", "ARGB1555", "ARGB4444", "ARGB8888", "XRGB8888"):
        v.append(("imagemagick bmp " + sub, {"ARGB4444": "4-bit fields", "ARGB1555": "1-bit alpha"}.get(sub, "lossless"), ".bmp",
                  im + "-define bmp:subtype=%s BMP:{out}" % sub))
    v.append(("imagemagick bmp3", "lossless", ".bmp", "convert %s BMP3:{out}" % s("src_rgb.png")))
    v.append(("imagemagick tga grey+alpha", "lossless", ".tga",
              im + "-colorspace gray -type GrayscaleAlpha {out}"))
    v.append(("imagemagick tga rle", "lossless", ".tga", im + "-compress rle {out}"))
    v.append(("imagemagick png grey 1-bit", "lossless", ".png",
              "convert %s -type bilevel PNG:{out}" % s("src_rgb.png")))
    v.append(("imagemagick png 16-bit", "lossless", ".png", im + "PNG64:{out}"))
    v.append(("imagemagick jpeg 4:4:4", "jpeg", ".jpg",
              "convert %s -quality 92 -sampling-factor 1x1 {out}" % s("src_rgb.png")))
    v.append(("imagemagick jpeg cmyk", "jpeg", ".jpg",
              "convert %s -colorspace cmyk -quality 95 {out}" % s("src_rgb.png")))
    v.append(("imagemagick ras", "lossless", ".ras", "convert %s {out}" % s("src_rgb.png")))
    v.append(("imagemagick pcx", "lossless", ".pcx", "convert %s {out}" % s("src_rgb.png")))
    v.append(("imagemagick wbmp", "lossless", ".wbmp", "convert %s -type bilevel {out}" % s("src_rgb.png")))
    # GraphicsMagick
    gm = "gm convert %s " % s("src_rgba.png")
    for extra, name in (("", "striped"), ("-define tiff:tile-width=16 -define tiff:tile-height=16", "tiled"),
                        ("-interlace plane", "planar"), ("-depth 16", "16-bit"),
                        ("-colorspace gray", "grey+alpha")):
        v.append(("graphicsmagick tiff " + name, "lossless", ".tif", gm + extra + " {out}"))
    v.append(("graphicsmagick png", "lossless", ".png", gm + "{out}"))
    v.append(("graphicsmagick bmp", "lossless", ".bmp", gm + "{out}"))
    v.append(("graphicsmagick tga", "lossless", ".tga", gm + "{out}"))
    v.append(("graphicsmagick jpeg", "jpeg", ".jpg", "gm convert %s -quality 92 {out}" % s("src_rgb.png")))
    # libvips
    vs = "vips %s %s {out}"
    v.append(("libvips tiff tiled deflate", "lossless", ".tif",
              "vips tiffsave %s {out} --tile --tile-width 16 --tile-height 16 --compression deflate" % s("src_rgba.png")))
    v.append(("libvips tiff 16-bit", "lossless", ".tif",
              "vips cast %s %s ushort && vips linear %s %s 257 0 --uchar=false && vips tiffsave %s {out}"
              % (s("src_rgba.png"), s("v16.v"), s("v16.v"), s("v16b.v"), s("v16b.v"))))
    v.append(("libvips tiff grey+alpha", "lossless", ".tif", "vips tiffsave %s {out}" % s("src_la.png")))
    v.append(("libvips png", "lossless", ".png", "vips pngsave %s {out}" % s("src_rgba.png")))
    v.append(("libvips png 1-bit", "lossless", ".png", "vips pngsave %s {out} --bitdepth 1" % s("src_l.png")))
    v.append(("libvips jpeg", "jpeg", ".jpg", "vips jpegsave %s {out} --Q 92" % s("src_rgb.png")))
    # netpbm
    v.append(("netpbm png", "lossless", ".png", "pnmtopng %s > {out}" % s("src_rgb.ppm")))
    v.append(("netpbm png 1-bit", "lossless", ".png", "pnmtopng %s > {out}" % s("src_1.pbm")))
    v.append(("netpbm tiff", "lossless", ".tif", "pnmtotiff %s > {out}" % s("src_rgb.ppm")))
    v.append(("netpbm tiff grey", "lossless", ".tif", "pnmtotiff %s > {out}" % s("src_l.pgm")))
    v.append(("netpbm bmp", "lossless", ".bmp", "ppmtobmp %s > {out}" % s("src_rgb.ppm")))
    v.append(("netpbm tga", "lossless", ".tga", "pamtotga %s > {out}" % s("src_rgb.ppm")))
    v.append(("netpbm pcx", "lossless", ".pcx", "ppmtopcx %s > {out}" % s("src_rgb.ppm")))
    v.append(("netpbm ras", "lossless", ".ras", "pnmtorast %s > {out}" % s("src_rgb.ppm")))
    v.append(("netpbm jpeg", "jpeg", ".jpg", "pnmtojpeg --quality=92 %s > {out}" % s("src_rgb.ppm")))
    v.append(("netpbm wbmp", "lossless", ".wbmp", "pbmtowbmp %s > {out}" % s("src_1.pbm")))
    # libtiff tools, on a striped RGBA file of Pillow's
    base = s("base.tif")
    v.append(("tiffcp tiled", "lossless", ".tif",
              pil("src_rgba.png", "RGBA", "TIFF").replace("{out}", base) + " && tiffcp -t -w 16 -l 16 %s {out}" % base))
    v.append(("tiffcp planar lzw", "lossless", ".tif", "tiffcp -p separate -c lzw %s {out}" % base))
    v.append(("tiffcp tiled planar zip", "lossless", ".tif", "tiffcp -t -w 16 -l 16 -p separate -c zip %s {out}" % base))
    for o in range(2, 9):
        v.append(("tiffset orientation %d" % o, "lossless", ".tif",
                  "tiffcp -c none %s {out} && tiffset -s 274 %d {out}" % (base, o)))
    v.append(("tiffcp jpeg ycbcr", "jpeg", ".tif",
              pil("src_rgb.png", "RGB", "TIFF").replace("{out}", s("base_rgb.tif"))
              + " && tiffcp -c jpeg:90 -r 16 %s {out}" % s("base_rgb.tif")))
    v.append(("tiffcp group 4", "lossless", ".tif",
              pil("src_rgba.png", "1", "TIFF").replace("{out}", s("base_1.tif"))
              + " && tiffcp -c g4 %s {out}" % s("base_1.tif")))
    v.append(("pillow tiff palette", "lossless", ".tif", pil("src_rgba.png", "P", "TIFF")))
    v.append(("pillow tiff 16-bit grey", "lossless", ".tif",
              "/usr/bin/python3 -c \"from PIL import Image; Image.open('%s').convert('L').point(lambda v: v * 257, 'I').convert('I;16').save('{out}')\"" % s("src_rgba.png")))
    v.append(("imagemagick tiff cmyk", "lossless", ".tif",
              "convert %s -colorspace cmyk {out}" % s("src_rgb.png")))
    v.append(("imagemagick png palette+tRNS", "lossless", ".png", im + "PNG8:{out}"))
    v.append(("imagemagick gif", "lossless", ".gif", im + "{out}"))
    v.append(("graphicsmagick gif", "lossless", ".gif", gm + "{out}"))
    v.append(("imagemagick pcx 8-bit", "lossless", ".pcx", "convert %s -colors 200 {out}" % s("src_rgb.png")))
    v.append(("netpbm plain ppm", "lossless", ".ppm", "pnmtoplainpnm %s > {out}" % s("src_rgb.ppm")))
    v.append(("netpbm plain pbm", "lossless", ".pbm", "pnmtoplainpnm %s > {out}" % s("src_1.pbm")))
    v.append(("netpbm pgm 16-bit", "lossless", ".pgm", "pamdepth 65535 %s > {out}" % s("src_l.pgm")))
    v.append(("imagemagick tga bottom-right", "lossless", ".tga",
              "convert %s -orient BottomRight {out}" % s("src_rgb.png")))
    # OpenJPEG tools
    v.append(("opj_compress lossless", "lossless", ".jp2", "opj_compress -i %s -o {out} >/dev/null" % s("src_rgb.ppm")))
    v.append(("opj_compress j2k", "lossless", ".j2k", "opj_compress -i %s -o {out} >/dev/null" % s("src_rgb.ppm")))
    v.append(("opj_compress irreversible", "jp2-lossy", ".jp2",
              "opj_compress -i %s -o {out} -I -r 4 >/dev/null" % s("src_rgb.ppm")))
    v.append(("opj_compress subsampled 2x2", "lossless", ".j2k",
              "opj_compress -i %s -o {out} -s 2,2 >/dev/null" % s("src_rgb.ppm")))
    v.append(("opj_compress grey", "lossless", ".jp2", "opj_compress -i %s -o {out} >/dev/null" % s("src_l.pgm")))
    return v


def reference(path):
    if path.endswith((".jp2", ".j2k")):
        # Pillow gives a picture of subsampled components the reference grid's size.
        out = path + ".ref.png"
        subprocess.run(["opj_decompress", "-i", path, "-o", out], check=True, capture_output=True)
        return Image.open(out).convert("RGBA"), "opj_decompress"
    try:
        im = Image.open(path)
        im.load()  # turns a TIFF as its orientation tag says
        if im.mode in ("I;16", "I;16B", "I"):
            im = im.point(lambda v: v / 257).convert("L")
        return im.convert("RGBA"), "pillow"
    except Exception:
        out = path + ".ref.png"
        subprocess.run(["convert", path, "-auto-orient", "-depth", "8", "PNG32:" + out], check=True,
                       capture_output=True)
        return Image.open(out).convert("RGBA"), "imagemagick"


def imagemagick(path):
    out = path + ".im.png"
    subprocess.run(["convert", path, "-auto-orient", "-depth", "8", "PNG32:" + out], check=True,
                   capture_output=True)
    return Image.open(out).convert("RGBA")


def worst_difference(a, b):
    if a.size != b.size:
        return None
    worst = 0
    for p, q in zip(a.getdata(), b.getdata()):
        if p[3] != q[3]:
            worst = max(worst, abs(p[3] - q[3]))
        if p[3] == 0 and q[3] == 0:
            continue
        worst = max(worst, max(abs(p[i] - q[i]) for i in range(3)))
    return worst


def main():
    cli = os.path.abspath(sys.argv[1])
    work = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp()
    os.makedirs(work, exist_ok=True)
    source(work)
    failures = 0
    rows = []
    for i, (name, kind, ext, cmd) in enumerate(variants(work)):
        path = os.path.join(work, "v%03d%s" % (i, ext))
        made = subprocess.run(cmd.replace("{out}", path), shell=True, capture_output=True)
        if made.returncode != 0 or not os.path.exists(path):
            rows.append((name, "-", "writer failed: " + made.stderr.decode(errors="replace").strip()[:60]))
            continue
        try:
            ref, by = reference(path)
        except Exception as e:  # no independent decoder reads it: nothing to compare
            rows.append((name, "-", "no reference decoder"))
            continue
        ours_png = path + ".ours.png"
        r = subprocess.run([cli, "convert", path, ours_png], capture_output=True)
        if r.returncode != 0:
            rows.append((name, "FAIL", os.path.basename(path) + ": " + r.stderr.decode(errors="replace").strip()))
            failures += 1
            continue
        ours = Image.open(ours_png).convert("RGBA")
        worst = worst_difference(ours, ref)
        allowed = LOSSY.get(kind, SIXTEEN_BIT)
        if by != "imagemagick" and (worst is None or worst > allowed):
            # Where the decoders disagree with each other, agreeing with one of them is enough;
            # the table says which.
            try:
                other = worst_difference(ours, imagemagick(path))
            except subprocess.CalledProcessError:
                other = None
            if other is not None and other <= allowed:
                rows.append((name, "ok", "max difference %d against imagemagick (%s differs by %s)"
                             % (other, by, worst)))
                continue
        if worst is None:
            rows.append((name, "FAIL", "%s: size %dx%d, %s says %dx%d" % ((os.path.basename(path),) + ours.size + (by,) + ref.size)))
            failures += 1
        elif worst > allowed:
            rows.append((name, "FAIL", "%s: max difference %d (allowed %d) against %s" % (os.path.basename(path), worst, allowed, by)))
            failures += 1
        else:
            rows.append((name, "ok", "max difference %d against %s" % (worst, by)))
    for name, verdict, note in rows:
        print("%-40s %-5s %s" % (name, verdict, note))
    print("%d variants, %d read wrong" % (len(rows), failures))
    if len(sys.argv) <= 2:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
