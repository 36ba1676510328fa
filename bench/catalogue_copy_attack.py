#!/usr/bin/python3
"""The copy attack against the catalogue: does a mark copied onto another photo read as matching?

Marks real photos (python3-skimage's data folder and ukui-wallpapers' photos) with
`robust embed --id auto --catalogue DB`, then
- true copies: every attack of the survival set (bench/robust_survival.py, the 31 it survives)
  on each marked photo, read with `robust read --catalogue DB --json`: how many match;
- forgeries: the mark's residual (marked minus unmarked) of one photo folded over its tiles
  (128 working pixels), tiled over another photo at 40 dB and added: how many read the owner's
  identifier, and how many of those the catalogue calls matching (the target is none).

    bench/catalogue_copy_attack.py [--build build] [--work /tmp/catalogue_copy_attack] [--side 512]
"""
import argparse
import concurrent.futures
import json
import os
import subprocess
import sys

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import robust_survival as rs  # noqa: E402

SURVIVED = [a for a in rs.ATTACKS if a[0] != "JPEG 10"][:31]
# The photos among the wallpapers of Debian's ukui-wallpapers (the others are drawn).
WALLPAPERS = ["/usr/share/backgrounds/" + n for n in
              ("calla.png", "city.png", "desert.png", "goldfish.png", "the-mouse.jpg")]


def photos():
    return [os.path.join(rs.DATA, p) for p in rs.PHOTOS] + [p for p in WALLPAPERS
                                                             if os.path.exists(p)]


def run(cmd):
    return subprocess.run(cmd, capture_output=True, text=True)


def grid_cell(side):
    return max(1, round(side / 512))


def folded_residual(marked, plain, tile):
    """The residual of the marked photo, averaged over its tiles into one tile."""
    r = np.asarray(marked, dtype=np.float64) - np.asarray(plain, dtype=np.float64)
    if r.ndim == 3:
        r = r.mean(axis=2)
    h, w = r.shape
    acc = np.zeros((tile, tile))
    n = np.zeros((tile, tile))
    for y in range(0, h - tile + 1, tile):
        for x in range(0, w - tile + 1, tile):
            acc += r[y:y + tile, x:x + tile]
            n += 1
    return acc / np.maximum(n, 1)


def forge(residual_tile, target, psnr=40.0):
    t = np.asarray(target, dtype=np.float64)
    h, w = t.shape[:2]
    reps = (h // residual_tile.shape[0] + 1, w // residual_tile.shape[1] + 1)
    r = np.tile(residual_tile, reps)[:h, :w]
    mse = 255.0 ** 2 / 10 ** (psnr / 10)
    r *= np.sqrt(mse / max(np.mean(r ** 2), 1e-12))
    if t.ndim == 3:
        r = r[:, :, None]
    return Image.fromarray(np.clip(np.rint(t + r), 0, 255).astype(np.uint8))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--work", default="/tmp/catalogue_copy_attack")
    ap.add_argument("--side", type=int, default=512)
    ap.add_argument("--jobs", type=int, default=8)
    args = ap.parse_args()
    cli = os.path.abspath(os.path.join(args.build, "bin", "lorvessan-cli"))
    os.makedirs(args.work, exist_ok=True)
    db = os.path.join(args.work, "catalogue.sqlite3")
    for suffix in ("", "-wal", "-shm"):
        if os.path.exists(db + suffix):
            os.remove(db + suffix)
    key = os.path.join(args.work, "key.txt")
    with open(key, "w") as f:
        f.write(rs.KEY + "\n")

    names, plains, markeds = [], [], []
    for path in photos():
        name = os.path.splitext(os.path.basename(path))[0]
        plain = os.path.join(args.work, name + ".png")
        marked = os.path.join(args.work, name + "_marked.png")
        rs.square(path, args.side).save(plain)
        out = run([cli, "robust", "embed", "--key-file", key, "--id", "auto", "--catalogue", db,
                   "--owner", "bench", plain, marked])
        if out.returncode != 0:
            sys.exit(f"{name}: {out.stderr.strip()}")
        names.append(name)
        plains.append(plain)
        markeds.append(marked)

    jobs = []  # (kind, name, attack, path)
    for name, marked in zip(names, markeds):
        img = Image.open(marked)
        img.load()
        for ai, (attack, fn) in enumerate(SURVIVED):
            path = os.path.join(args.work, f"{name}_a{ai:02d}.png")
            fn(img).save(path)
            jobs.append(("true", name, attack, path))
    tile = 128 * grid_cell(args.side)
    for i, (name, marked, plain) in enumerate(zip(names, markeds, plains)):
        residual = folded_residual(Image.open(marked), Image.open(plain), tile)
        for j, other in enumerate(plains):
            if i == j:
                continue
            path = os.path.join(args.work, f"forged_{name}_on_{names[j]}.png")
            forge(residual, Image.open(other)).save(path)
            jobs.append(("forged", name, names[j], path))

    def read(job):
        out = run([cli, "robust", "read", "--key-file", key, "--catalogue", db, "--json", job[3]])
        return job, json.loads(out.stdout) if out.returncode == 0 else None

    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        results = list(pool.map(read, jobs))

    true_found = true_match = forged_found = forged_match = 0
    per_attack = {}
    per_photo = {n: 0 for n in names}
    distances_true, distances_forged = [], []
    misses = []
    for (kind, name, what, _), r in results:
        found = bool(r and r["found"])
        cat = r.get("catalogue", {}) if r else {}
        match = bool(found and cat.get("match"))
        if kind == "true":
            true_found += found
            true_match += match
            per_photo[name] += match
            per_attack.setdefault(what, [0, 0])
            per_attack[what][0] += match
            per_attack[what][1] += 1
            if found and cat.get("distance") is not None:
                distances_true.append(cat["distance"])
            if found and not match:
                misses.append(f"{name} / {what}: distance {cat.get('distance')}")
        else:
            forged_found += found
            forged_match += match
            if match:
                misses.append(f"forged {name} on {what} matches: distance {cat.get('distance')}")
            if found and cat.get("distance") is not None:
                distances_forged.append(cat["distance"])
    n_true = sum(1 for j in jobs if j[0] == "true")
    n_forged = len(jobs) - n_true
    print(f"{len(names)} photos at {args.side} px ({', '.join(names)})")
    print(f"true copies: {true_match}/{n_true} match ({true_found} marks found), "
          f"{true_match / len(names):.1f} of {len(SURVIVED)} attacks per photo")
    worst = min(per_photo, key=per_photo.get)
    print(f"fewest matching copies of one photo: {per_photo[worst]} of {len(SURVIVED)} ({worst}); "
          f"photos with at least 28: {sum(v >= 28 for v in per_photo.values())} of {len(names)}")
    print(f"forgeries: {forged_found}/{n_forged} read the owner's identifier, "
          f"{forged_match} of them match")
    if distances_true:
        print(f"distance, true copies found: max {max(distances_true):.3f}, "
              f"median {sorted(distances_true)[len(distances_true) // 2]:.3f}")
    if distances_forged:
        print(f"distance, forgeries found: min {min(distances_forged):.3f}, "
              f"median {sorted(distances_forged)[len(distances_forged) // 2]:.3f}")
    print("\n| attack | copies matching |\n| --- | --- |")
    for attack, _ in SURVIVED:
        good, total = per_attack.get(attack, [0, 0])
        print(f"| {attack} | {good}/{total} |")
    for m in misses:
        print("not matching:", m)


if __name__ == "__main__":
    main()
