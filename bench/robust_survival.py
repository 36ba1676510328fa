#!/usr/bin/python3
"""Survival table of the robust mark on real photos.

Takes photos from Debian's python3-skimage data folder, makes square copies at 512 and 1024
pixels, marks each at the target PSNR, runs every attack with Pillow and reads the mark back
with build/bin/robust_tool. A cell counts as survived only when the mark is found and the
identifier equals the embedded one, that is with zero bit errors (the CRC must pass too).

    bench/robust_survival.py [--build build] [--psnr 40] [--work /tmp/robust_survival]
"""
import argparse
import io
import os
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image, ImageFilter, ImageOps

DATA = "/usr/lib/python3/dist-packages/skimage/data"
PHOTOS = ["astronaut.png", "camera.png", "coffee.png", "chelsea.png", "rocket.jpg",
          "motorcycle_left.png", "retina.jpg", "hubble_deep_field.jpg", "grass.png", "gravel.png",
          "brick.png"]
SIDES = [512, 1024]
KEY = "Robust mark survival key"
ID = "0123456789abcdef"


def jpeg(img, q):
    buf = io.BytesIO()
    img.save(buf, "JPEG", quality=q)
    buf.seek(0)
    return Image.open(buf).convert(img.mode)


def scale(img, f):
    return img.resize((max(1, round(img.width * f)), max(1, round(img.height * f))), Image.BICUBIC)


def crop_frac(img, keep, ox=0.3, oy=0.6):
    w, h = round(img.width * keep), round(img.height * keep)
    x, y = round((img.width - w) * ox), round((img.height - h) * oy)
    return img.crop((x, y, x + w, y + h))


def black_border(img, frac):
    a = np.array(img)
    bw, bh = round(img.width * frac / 2), round(img.height * frac / 2)
    a[:bh] = 0
    a[-bh:] = 0
    a[:, :bw] = 0
    a[:, -bw:] = 0
    return Image.fromarray(a)


def noise(img, sigma, seed=7):
    rng = np.random.default_rng(seed)
    a = np.array(img).astype(np.float64)
    a += rng.normal(0, sigma, a.shape)
    return Image.fromarray(np.clip(np.rint(a), 0, 255).astype(np.uint8))


def levels(img, fn):
    a = np.array(img).astype(np.float64) / 255.0
    return Image.fromarray(np.clip(np.rint(fn(a) * 255.0), 0, 255).astype(np.uint8))


def rotate(img, deg):
    return img.rotate(deg, resample=Image.BICUBIC, expand=False)


def aspect(img, fx, fy):
    return img.resize((round(img.width * fx), round(img.height * fy)), Image.BICUBIC)


def external(img, suffix, encode, decode, out_suffix=".png"):
    """Round trip through one of Debian's encoders, by files in a private folder."""
    with tempfile.TemporaryDirectory() as tmp:
        src, mid, dst = (os.path.join(tmp, n) for n in ("in.png", "mid" + suffix, "out" + out_suffix))
        img.save(src)
        subprocess.run(encode(src, mid), check=True, capture_output=True)
        subprocess.run(decode(mid, dst), check=True, capture_output=True)
        out = Image.open(dst)
        out.load()
    return out.convert(img.mode)


def jpeg2000(img, bpp):
    ratio = (24 if img.mode == "RGB" else 8) / bpp
    return external(img, ".jp2", lambda a, b: ["opj_compress", "-i", a, "-o", b, "-r", f"{ratio:.2f}"],
                    lambda a, b: ["opj_decompress", "-i", a, "-o", b])


def avif(img, q):
    return external(img, ".avif", lambda a, b: ["avifenc", "--min", str(q), "--max", str(q), a, b],
                    lambda a, b: ["avifdec", a, b])


def heif(img, q):
    return external(img.convert("RGB"), ".heic", lambda a, b: ["heif-enc", "-q", str(q), a, "-o", b],
                    # Its PNG writer trips over the colour profile it attaches: JPEG at 100.
                    lambda a, b: ["heif-convert", "-q", "100", a, b], ".jpg").convert(img.mode)


def webp(img, q):
    return external(img, ".webp", lambda a, b: ["cwebp", "-q", str(q), a, "-o", b],
                    lambda a, b: ["dwebp", a, "-o", b])


def thumbnail(img, side, q=None):
    t = img.copy()
    t.thumbnail((side, side), Image.LANCZOS)
    return jpeg(t, q) if q else t


def crop_area(img, area, seed):
    rng = np.random.default_rng(seed)
    keep = area ** 0.5
    return crop_frac(img, keep, rng.random(), rng.random())


def crop_side(img, side):
    x, y = (img.width - side) // 3, (img.height - side) // 2
    return img.crop((x, y, x + side, y + side))


def screenshot(img):
    """The photo at 1:1 on a 1920 x 1080 page: a dark bar, a light page, lines of grey text."""
    page = Image.new(img.mode, (1920, 1080), 245 if img.mode == "L" else (245, 245, 245))
    a = np.array(page)
    a[:90] = 40
    for y in range(140, 1040, 28):
        a[y:y + 10, 1300:1850] = 120
    page = Image.fromarray(a)
    photo = img.crop((0, 0, min(img.width, 1100), min(img.height, 900)))
    page.paste(photo, (120, 130))
    return page


def perspective(img, k):
    w, h = img.size
    # The top edge shrinks by k of the width on each side.
    src = [(0, 0), (w, 0), (w, h), (0, h)]
    dst = [(k * w, 0), (w - k * w, 0), (w, h), (0, h)]
    a = []
    b = []
    for (x, y), (u, v) in zip(dst, src):
        a.append([x, y, 1, 0, 0, 0, -u * x, -u * y])
        a.append([0, 0, 0, x, y, 1, -v * x, -v * y])
        b += [u, v]
    coeffs = np.linalg.solve(np.array(a, float), np.array(b, float))
    return img.transform(img.size, Image.PERSPECTIVE, tuple(coeffs), Image.BICUBIC)


def shear(img, deg):
    t = np.tan(np.radians(deg))
    return img.transform(img.size, Image.AFFINE, (1, t, -t * img.height / 2, 0, 1, 0), Image.BICUBIC)


def print_scan(img):
    """Printed and scanned: soft, lighter, a little turned and scaled, grainy, saved as JPEG."""
    soft = levels(img.filter(ImageFilter.GaussianBlur(1.0)), lambda a: 0.06 + 0.88 * a ** 1.15)
    turned = scale(rotate(soft, 0.8), 0.9)
    return jpeg(noise(turned, 3), 85)


ATTACKS = [
    ("none", lambda i: i),
    ("JPEG 90", lambda i: jpeg(i, 90)),
    ("JPEG 75", lambda i: jpeg(i, 75)),
    ("JPEG 50", lambda i: jpeg(i, 50)),
    ("JPEG 30", lambda i: jpeg(i, 30)),
    ("JPEG 20", lambda i: jpeg(i, 20)),
    ("JPEG 50 then 70", lambda i: jpeg(jpeg(i, 50), 70)),
    ("resize 50% and back", lambda i: scale(i, 0.5).resize(i.size, Image.BICUBIC)),
    ("scale 0.5", lambda i: scale(i, 0.5)),
    ("scale 0.8", lambda i: scale(i, 0.8)),
    ("scale 1.5", lambda i: scale(i, 1.5)),
    ("crop 10% (smaller)", lambda i: crop_frac(i, 0.9)),
    ("crop 10% (black borders)", lambda i: black_border(i, 0.1)),
    ("crop to 50% area", lambda i: crop_frac(i, 0.7071)),
    ("rotate 1", lambda i: rotate(i, 1)),
    ("rotate 5", lambda i: rotate(i, 5)),
    ("rotate 15", lambda i: rotate(i, 15)),
    ("rotate 45", lambda i: rotate(i, 45)),
    ("rotate 90", lambda i: i.transpose(Image.ROTATE_90)),
    ("mirror", lambda i: ImageOps.mirror(i)),
    ("aspect 0.9 x 1.1", lambda i: aspect(i, 0.9, 1.1)),
    ("noise 5", lambda i: noise(i, 5)),
    ("noise 10", lambda i: noise(i, 10)),
    ("noise 20", lambda i: noise(i, 20)),
    ("brightness x0.7", lambda i: levels(i, lambda a: a * 0.7)),
    ("brightness x1.2", lambda i: levels(i, lambda a: a * 1.2)),
    ("gamma 1.5", lambda i: levels(i, lambda a: a ** (1 / 1.5))),
    ("median 3x3", lambda i: i.filter(ImageFilter.MedianFilter(3))),
    ("blur 1", lambda i: i.filter(ImageFilter.GaussianBlur(1))),
    ("greyscale", lambda i: i.convert("L")),
    ("screenshot chain", lambda i: jpeg(levels(crop_frac(scale(i, 0.8), 0.93, 0.2, 0.7),
                                                lambda a: a ** (1 / 1.1)), 85)),
    # Partly survived in the prototype.
    ("JPEG 10", lambda i: jpeg(i, 10)),
    ("blur 2", lambda i: i.filter(ImageFilter.GaussianBlur(2))),
    ("crop to 25% area", lambda i: crop_frac(i, 0.5)),
    ("rotate 3 + scale 0.7 + JPEG 60", lambda i: jpeg(scale(rotate(i, 3), 0.7), 60)),
    ("scale 0.33", lambda i: scale(i, 0.33)),
    # What the web does beyond JPEG, and an adversary's simple edits.
    ("JPEG 2000 0.6 bpp", lambda i: jpeg2000(i, 0.6)),
    ("JPEG 2000 0.24 bpp", lambda i: jpeg2000(i, 0.24)),
    ("AVIF quantizer 45", lambda i: avif(i, 45)),
    ("HEIF q30", lambda i: heif(i, 30)),
    ("WebP q50", lambda i: webp(i, 50)),
    ("median 5x5", lambda i: i.filter(ImageFilter.MedianFilter(5))),
    ("thumbnail 256 + JPEG 85", lambda i: thumbnail(i, 256, 85)),
    ("crop to 20% area, random offset", lambda i: crop_area(i, 0.2, i.width + i.height)),
    ("crop 200 x 200", lambda i: crop_side(i, 200)),
    ("crop 128 x 128", lambda i: crop_side(i, 128)),
    ("screenshot 1920 x 1080", screenshot),
    ("perspective 4%", lambda i: perspective(i, 0.04)),
    ("perspective 8%", lambda i: perspective(i, 0.08)),
    ("shear 6", lambda i: shear(i, 6)),
    ("print-scan chain", print_scan),
    ("negative", lambda i: ImageOps.invert(i)),
]


def square(path, side):
    img = Image.open(path)
    img = img.convert("L") if img.mode in ("L", "I;16", "I") else img.convert("RGB")
    s = min(img.size)
    x, y = (img.width - s) // 2, (img.height - s) // 2
    return img.crop((x, y, x + s, y + s)).resize((side, side), Image.LANCZOS)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--psnr", default="40")
    ap.add_argument("--work", default="/tmp/robust_survival")
    ap.add_argument("--attacks", default="", help="comma-separated names to run (default all)")
    args = ap.parse_args()
    tool = os.path.join(args.build, "bin", "robust_tool")
    os.makedirs(args.work, exist_ok=True)
    key_file = os.path.join(args.work, "key.txt")
    with open(key_file, "w") as f:
        f.write(KEY + "\n")
    chosen = [a for a in ATTACKS if not args.attacks or a[0] in args.attacks.split(",")]

    files, cells, psnrs, refused = [], [], [], []
    for photo in PHOTOS:
        for side in SIDES:
            name = f"{os.path.splitext(photo)[0]}_{side}"
            plain = os.path.join(args.work, name + ".png")
            marked = os.path.join(args.work, name + "_marked.png")
            square(os.path.join(DATA, photo), side).save(plain)
            out = subprocess.run([tool, "embed", key_file, ID, args.psnr, plain, marked],
                                 capture_output=True, text=True)
            if out.returncode != 0:
                # A picture that cannot carry the mark is refused: every cell of it fails.
                refused.append(f"{name}: {out.stderr.strip()}")
                for attack, _ in chosen:
                    cells.append((attack, name))
                    files.append(None)
                continue
            psnrs.append(float(out.stdout))
            img = Image.open(marked)
            img.load()
            for ai, (attack, fn) in enumerate(chosen):
                path = os.path.join(args.work, f"{name}_a{ai:02d}.png")
                fn(img).save(path)
                files.append(path)
                cells.append((attack, name))
    out = subprocess.run([tool, "read", key_file] + [f for f in files if f], capture_output=True,
                         text=True, check=True)
    read = iter(line.split("\t") for line in out.stdout.splitlines())
    rows = [next(read) if f else ["-", "refused"] for f in files]
    table = {}
    for (attack, name), row in zip(cells, rows):
        ok = len(row) >= 3 and row[1] == "1" and row[2] == ID
        table.setdefault(attack, []).append((name, ok, row))
    n = len(PHOTOS) * len(SIDES)
    print(f"{n} pictures ({len(PHOTOS)} photos at {SIDES}), PSNR "
          f"{min(psnrs):.2f}..{max(psnrs):.2f} dB\n")
    for line in refused:
        print(f"refused: {line}")
    print(f"| attack | zero bit errors | failed on |")
    print(f"| --- | --- | --- |")
    for attack, _ in chosen:
        results = table[attack]
        good = sum(ok for _, ok, _ in results)
        failed = ", ".join(name for name, ok, _ in results if not ok)
        print(f"| {attack} | {good}/{len(results)} | {failed} |")
    found = sorted(float(row[3]) for cells_ in table.values() for _, ok, row in cells_ if ok)
    missed = sorted(float(row[3]) for cells_ in table.values() for _, ok, row in cells_
                    if not ok and len(row) > 3 and row[1] not in ("error", "refused"))
    if found:
        print(f"\nsynchronisation score of the marks read back: min {found[0]:.2f}, "
              f"median {found[len(found) // 2]:.2f}, max {found[-1]:.2f} ({len(found)} reads)")
    if missed:
        print(f"best score where nothing was found: median {missed[len(missed) // 2]:.2f}, "
              f"max {missed[-1]:.2f} ({len(missed)} reads)")
    if os.environ.get("ROBUST_VERBOSE"):
        for attack, _ in chosen:
            for name, ok, row in table[attack]:
                print(attack, name, ok, row[1:])


if __name__ == "__main__":
    main()
