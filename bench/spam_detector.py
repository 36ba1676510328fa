#!/usr/bin/python3
"""How well a trained detector sees sealed files, and the weights `analyse` ships with.

Covers: the photos of python3-skimage and the wallpapers of plasma-workspace-wallpapers,
mate-backgrounds and the other Debian background packages in /usr/share/backgrounds, each
downscaled by 2 or more and cut into 256 x 256 squares. Features: the 686 second-order SPAM
features (Pevny, Bas, Fridrich 2010, T = 3), averaged over the colour channels. Classifier:
Fisher's linear discriminant with a small ridge. Every AUC is on held-out source photos: the
photos are split in two by name, each half trains the detector that scores the other half.

  bench/spam_detector.py table [CLI]      the AUC table of sealed files and of plain +-1
  bench/spam_detector.py weights OUT.cpp  trains on every cover (clean against +-1 at a share
                                          of the samples) and writes the weights of analyse
  bench/spam_detector.py calibrate [CLI]  analyse --json on the clean covers, the skimage photos
                                          as they are, and the covers after plain LSB
                                          replacement at 5 % of the capacity: each detector's
                                          figures and how many pictures the verdict flags

CLI is build/bin/lorvessan-cli by default; numpy and Pillow come from Debian.
"""
import glob
import hashlib
import os
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

import numpy as np
from PIL import Image

T = 3
SIDE = 256
SKIMAGE = "/usr/lib/python3/dist-packages/skimage/data"
PHOTOS = ["astronaut.png", "chelsea.png", "coffee.png", "rocket.jpg", "motorcycle_left.png",
          "motorcycle_right.png", "hubble_deep_field.jpg", "ihc.png", "camera.png", "moon.png",
          "grass.png", "gravel.png", "brick.png", "coins.png", "page.png", "retina.jpg",
          "skin.jpg", "lily.tif", "cell.png", "immunohistochemistry.png"]
WALLPAPERS = ["/usr/share/wallpapers/*/contents/images/*", "/usr/share/backgrounds/*.*",
              "/usr/share/backgrounds/*/*.*", "/usr/share/backgrounds/*/*/*.*"]


def sources():
    found = [os.path.join(SKIMAGE, p) for p in PHOTOS if os.path.exists(os.path.join(SKIMAGE, p))]
    for pattern in WALLPAPERS:
        found += [p for p in glob.glob(pattern) if p.lower().endswith((".jpg", ".png", ".jpeg"))]
    return sorted(set(found))


def originals():
    """The skimage colour and grey photos as they are, as (name, RGB array) pairs."""
    out = []
    for p in PHOTOS:
        path = os.path.join(SKIMAGE, p)
        if os.path.exists(path):
            out.append((p, np.asarray(Image.open(path).convert("RGB"))))
    return out


def covers(limit_per_source=3):
    """(source, array) pairs: squares of each photo downscaled by 2 or more."""
    out = []
    for path in sources():
        try:
            im = Image.open(path)
            im.load()
        except Exception:
            continue
        im = im.convert("RGB")
        w, h = im.size
        # At least halved; large wallpapers further, so a square holds a good part of the view.
        factor = max(2, min(w, h) // (2 * SIDE))
        im = im.resize((max(1, w // factor), max(1, h // factor)), Image.LANCZOS)
        a = np.asarray(im)
        ys = range(0, a.shape[0] - SIDE + 1, SIDE)
        xs = range(0, a.shape[1] - SIDE + 1, SIDE)
        squares = [(y, x) for y in ys for x in xs][:limit_per_source]
        for y, x in squares:
            out.append((os.path.basename(path), np.ascontiguousarray(a[y:y + SIDE, x:x + SIDE])))
    return out


def _markov(d0, d1, d2):
    idx = ((d0 + T) * 49 + (d1 + T) * 7 + (d2 + T)).ravel()
    n = np.bincount(idx, minlength=343).reshape(49, 7).astype(np.float64)
    s = n.sum(axis=1, keepdims=True)
    return np.divide(n, s, out=np.zeros_like(n), where=s > 0).ravel()


def _right(x):
    d = np.clip(x[:, :-1] - x[:, 1:], -T, T)
    return _markov(d[:, :-2], d[:, 1:-1], d[:, 2:])


def _down_right(x):
    d = np.clip(x[:-1, :-1] - x[1:, 1:], -T, T)
    return _markov(d[:-2, :-2], d[1:-1, 1:-1], d[2:, 2:])


def spam686(channel):
    """The 686 SPAM features of one channel (2-D array)."""
    x = channel.astype(np.int16)
    straight = (_right(x) + _right(x[:, ::-1]) + _right(x.T) + _right(x[::-1, :].T)) / 4
    diagonal = (_down_right(x) + _down_right(x[::-1, ::-1]) + _down_right(x[::-1, :]) +
                _down_right(x[:, ::-1])) / 4
    return np.concatenate([straight, diagonal])


def features(rgb):
    return np.mean([spam686(rgb[:, :, c]) for c in range(rgb.shape[2])], axis=0)


def fisher(pos, neg, ridge=1e-4):
    mp, mn = pos.mean(axis=0), neg.mean(axis=0)
    cov = np.cov(pos, rowvar=False) + np.cov(neg, rowvar=False)
    cov += ridge * np.trace(cov) / cov.shape[0] * np.eye(cov.shape[0])
    w = np.linalg.solve(cov, mp - mn)
    b = -w @ (mp + mn) / 2
    return w, b


def auc(pos_scores, neg_scores):
    scores = np.concatenate([pos_scores, neg_scores])
    ranks = scores.argsort().argsort() + 1.0
    n1, n0 = len(pos_scores), len(neg_scores)
    return (ranks[:n1].sum() - n1 * (n1 + 1) / 2) / (n1 * n0)


def held_out_auc(names, clean, stego):
    half = np.array([hashlib.sha1(n.encode()).digest()[0] & 1 for n in names], dtype=bool)
    pos_scores, neg_scores = [], []
    for test in (half, ~half):
        w, b = fisher(stego[~test], clean[~test])
        pos_scores.append(stego[test] @ w + b)
        neg_scores.append(clean[test] @ w + b)
    a = auc(np.concatenate(pos_scores), np.concatenate(neg_scores))
    return a


def plus_minus_one(rgb, changes, rng):
    """+-1 at `changes` random samples (0 and 255 move inward), as plain LSB matching does."""
    flat = rgb.reshape(-1).astype(np.int16)
    where = rng.choice(flat.size, size=min(changes, flat.size), replace=False)
    step = rng.choice([-1, 1], size=where.size)
    v = flat[where] + step
    v[v < 0] = 1
    v[v > 255] = 254
    flat[where] = v
    return flat.reshape(rgb.shape).astype(np.uint8)


def lsb_replace(rgb, samples, rng):
    flat = rgb.reshape(-1).copy()
    where = rng.choice(flat.size, size=min(samples, flat.size), replace=False)
    flat[where] = (flat[where] & 0xFE) | rng.integers(0, 2, size=where.size, dtype=np.uint8)
    return flat.reshape(rgb.shape)


def sealed(cli, rgb, share, workdir, index):
    """The cover with a sealed file of `share` of its capacity, through the command line."""
    base = os.path.join(workdir, str(index))
    Image.fromarray(rgb).save(base + ".bmp")
    cap = int(subprocess.run([cli, "hide", "capacity", base + ".bmp"], capture_output=True,
                             text=True, check=True).stdout)
    size = max(0, int(cap * share) - 1)
    with open(base + ".bin", "wb") as f:
        f.write(os.urandom(size))
    subprocess.run([cli, "hide", "embed", "--key-file", os.path.join(workdir, "key"),
                    base + ".bmp", base + ".bin", base + ".out.bmp"], check=True,
                   capture_output=True)
    out = np.asarray(Image.open(base + ".out.bmp").convert("RGB"))
    for suffix in (".bmp", ".bin", ".out.bmp"):
        os.remove(base + suffix)
    return out, cap


def table(cli):
    data = covers()
    names = [n for n, _ in data]
    print(f"{len(data)} covers of {SIDE} x {SIDE} from {len(set(names))} source photos")
    clean = np.array([features(a) for _, a in data])
    rng = np.random.default_rng(31)
    rows = []
    with tempfile.TemporaryDirectory() as workdir:
        with open(os.path.join(workdir, "key"), "w") as f:
            f.write("detector table key\n")
        for share in (0.05, 0.10, 0.25, 0.50):
            with ThreadPoolExecutor(8) as pool:
                made = list(pool.map(lambda ia: sealed(cli, ia[1][1], share, workdir, ia[0]),
                                     enumerate(data)))
            stego = np.array([features(a) for a, _ in made])
            # Plain +-1 with as many changes as a random bit needs: half the payload bits.
            pm = np.array([features(plus_minus_one(a, int(cap * share * 8 / 2), rng))
                           for (_, a), (_, cap) in zip(data, made)])
            rows.append((share, held_out_auc(names, clean, stego), held_out_auc(names, clean, pm)))
    print("| payload (share of the capacity) | " + " | ".join(f"{int(s * 100)} %" for s, _, _ in rows) + " |")
    print("| --- |" + " --- |" * len(rows))
    print("| sealed, SPAM AUC | " + " | ".join(f"{a:.2f}" for _, a, _ in rows) + " |")
    print("| plain +-1 at random positions | " + " | ".join(f"{b:.2f}" for _, _, b in rows) + " |")


def weights(out_path, share=0.25):
    """Trains on every cover against +-1 at `share` of its samples and writes the C++ table."""
    # The photos as they are too: analyse sees pictures at their own scale, noise and all.
    data = covers() + [(n, a[y:y + SIDE, x:x + SIDE]) for n, a in originals()
                       for y in range(0, a.shape[0] - SIDE + 1, SIDE)
                       for x in range(0, a.shape[1] - SIDE + 1, SIDE)]
    rng = np.random.default_rng(686)
    clean = np.array([features(a) for _, a in data])
    stego = np.array([features(plus_minus_one(a, int(a.size * share), rng)) for _, a in data])
    w, b = fisher(stego, clean)
    clean_scores = clean @ w + b
    # The threshold leaves 0.5 % of the training covers above it.
    threshold = float(np.quantile(clean_scores, 0.995))
    names = [n for n, _ in data]
    print(f"{len(data)} covers from {len(set(names))} photos; held-out AUC "
          f"{held_out_auc(names, clean, stego):.3f}; threshold {threshold:.4f}")
    with open(out_path, "w") as f:
        f.write("// Written by bench/spam_detector.py weights: Fisher's linear discriminant of the 686\n"
                f"// SPAM features, {len(data)} Debian covers against +-1 at {int(share * 100)} % of"
                " the samples.\n")
        f.write('#include "imageops/spam.h"\n\nnamespace lorvessan {\n\n')
        f.write("const double kSpamWeights[kSpamFeatures] = {\n")
        for i in range(0, len(w), 4):
            f.write("    " + " ".join(f"{v:.9g}," for v in w[i:i + 4]) + "\n")
        f.write("};\n")
        f.write(f"const double kSpamBias = {b:.9g};\n")
        f.write(f"const double kSpamThreshold = {threshold:.9g};\n\n}}  // namespace lorvessan\n")


def analyse(cli, rgb, workdir, index):
    import json
    path = os.path.join(workdir, f"a{index}.png")
    Image.fromarray(rgb).save(path)
    out = subprocess.run([cli, "analyse", "--json", path], capture_output=True, text=True,
                         check=True).stdout
    os.remove(path)
    j = json.loads(out)
    figures = {d["name"]: d["figure"] for d in j["detectors"]}
    figures["flagged"] = j["detected"]
    figures["by"] = [d["name"] for d in j["detectors"] if d["detected"]]
    return figures


def calibrate(cli):
    rng = np.random.default_rng(5)
    sets = {"clean covers": [a for _, a in covers()], "skimage photos": [a for _, a in originals()]}
    sets["LSB replacement, 5 %"] = [lsb_replace(a, int(a.size * 0.05), rng) for a in sets["clean covers"]]
    sets["+-1, 25 %"] = [plus_minus_one(a, int(a.size * 0.25 / 2), rng) for a in sets["clean covers"]]
    with tempfile.TemporaryDirectory() as workdir:
        for name, pictures in sets.items():
            with ThreadPoolExecutor(8) as pool:
                figures = list(pool.map(lambda ia: analyse(cli, ia[1], workdir, f"{name[:3]}{ia[0]}"),
                                        enumerate(pictures)))
            dump = os.environ.get("LORVESSAN_CALIBRATION_DUMP")
            if dump:
                import json
                with open(f"{dump}.{name[:3]}.json", "w") as out:
                    json.dump(figures, out)
            flagged = sum(f["flagged"] for f in figures)
            print(f"{name}: {flagged} of {len(figures)} flagged ({100 * flagged / len(figures):.1f} %)")
            for det in ("chi-square", "RS", "SPA", "HCF-COM", "SPAM"):
                v = np.array([f[det] for f in figures])
                by = sum(det in f["by"] for f in figures)
                print(f"  {det:10s} by it {by:4d}  quantiles 1/5/50/95/99 %: " +
                      " ".join(f"{q:.4f}" for q in np.quantile(v, [0.01, 0.05, 0.5, 0.95, 0.99])))


if __name__ == "__main__":
    if len(sys.argv) >= 2 and sys.argv[1] == "calibrate":
        calibrate(sys.argv[2] if len(sys.argv) > 2 else "build/bin/lorvessan-cli")
        sys.exit(0)
    if len(sys.argv) >= 2 and sys.argv[1] == "weights" and len(sys.argv) == 3:
        weights(sys.argv[2])
    elif len(sys.argv) >= 2 and sys.argv[1] == "table":
        table(sys.argv[2] if len(sys.argv) > 2 else "build/bin/lorvessan-cli")
    else:
        sys.exit(__doc__)
