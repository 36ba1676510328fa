#!/usr/bin/python3
"""The estimation attack on the robust mark: what an adversary who holds many marked photos
of one key can take out of a fresh one.

Training: 32 photos at 512 pixels (working grid of one pixel, so the tile is 128 pixels), all
marked with the same key. Each one's residual (the photo less its 3 x 3 median) is folded over
its 128-pixel tiles and the folds are averaged. Attack: the average tile, repeated, is
subtracted from 10 other marked photos at a gain that leaves the given PSNR against the marked
copy; a cell counts as removed when the identifier no longer reads. The same again with each
photo's own residual folded (no other photos needed). Both for the tile from the picture's
top left (the first marks' layout) and from an origin drawn per picture.

    bench/robust_estimation.py [--build build] [--work /tmp/robust_estimation]
"""
import argparse
import os
import subprocess
import sys

import numpy as np
from PIL import Image, ImageFilter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import robust_survival as rs  # noqa: E402

TILE = 128


def pictures():
    """512-pixel squares from the photos: four corners of a 768 copy and the whole, mirrored."""
    out = []
    for photo in rs.PHOTOS:
        big = rs.square(os.path.join(rs.DATA, photo), 768)
        for box in ((0, 0), (256, 0), (0, 256), (256, 256)):
            out.append((f"{photo}_{box[0]}_{box[1]}", big.crop(box + (box[0] + 512, box[1] + 512))))
    return out


def luma(img):
    a = np.asarray(img.convert("RGB"), dtype=np.float64)
    return a @ np.array([0.299, 0.587, 0.114])


def residual(img):
    return luma(img) - luma(img.filter(ImageFilter.MedianFilter(3)))


def fold(r):
    h, w = (r.shape[0] // TILE) * TILE, (r.shape[1] // TILE) * TILE
    return r[:h, :w].reshape(h // TILE, TILE, w // TILE, TILE).mean(axis=(0, 2))


def subtract(img, tile, psnr):
    a = np.asarray(img.convert("RGB"), dtype=np.float64)
    reps = (a.shape[0] // TILE + 1, a.shape[1] // TILE + 1)
    pattern = np.tile(tile, reps)[:a.shape[0], :a.shape[1]]
    pattern = pattern / np.sqrt(np.mean(pattern ** 2))
    gain = 255.0 / 10 ** (psnr / 20)  # the RMS change that gives the PSNR
    out = np.clip(np.rint(a - gain * pattern[..., None]), 0, 255).astype(np.uint8)
    return Image.fromarray(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--work", default="/tmp/robust_estimation")
    args = ap.parse_args()
    tool = os.path.join(args.build, "bin", "robust_tool")
    os.makedirs(args.work, exist_ok=True)
    key = os.path.join(args.work, "key.txt")
    with open(key, "w") as f:
        f.write(rs.KEY + "\n")
    pics = pictures()
    train, fresh = pics[:32], pics[32:42]
    for layout, origin in (("tile from the top left", ["0,0"]), ("origin per picture", [])):
        marked = []
        for name, img in train + fresh:
            plain = os.path.join(args.work, name + ".png")
            out = os.path.join(args.work, name + "_m.png")
            img.save(plain)
            r = subprocess.run([tool, "embed", key, rs.ID, "40", plain, out] + origin,
                               capture_output=True, text=True)
            marked.append(Image.open(out).convert("RGB") if r.returncode == 0 else None)
        folds = [fold(residual(m)) for m in marked[:32] if m is not None]
        average = np.mean(folds, axis=0)
        targets = [m for m in marked[32:] if m is not None]
        print(f"{layout}: {len(folds)} photos averaged, {len(targets)} attacked")
        for title, tile_of in (("average of the others", lambda m: average),
                               ("own residual", lambda m: fold(residual(m)))):
            for psnr in (46, 40, 36):
                files = []
                for i, m in enumerate(targets):
                    path = os.path.join(args.work, f"attacked_{i}.png")
                    subtract(m, tile_of(m), psnr).save(path)
                    files.append(path)
                out = subprocess.run([tool, "read", key] + files, capture_output=True, text=True,
                                     check=True)
                kept = sum(line.split("\t")[2] == rs.ID for line in out.stdout.splitlines())
                print(f"  {title} at {psnr} dB: removed from {len(files) - kept} of {len(files)}")


if __name__ == "__main__":
    main()
