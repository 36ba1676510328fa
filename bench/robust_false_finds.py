#!/usr/bin/python3
"""False finds of the robust mark: reads unmarked photos and marked photos with wrong keys.

Unmarked: the photos of robust_survival.py at 512 and 1024 pixels, as PNG and as JPEG 75.
Marked: the same photos marked with the survival key, read with other keys. The reads run
without a score bar, so that every candidate is decoded: a false find at the bar B is a read
whose CRC passed with a score of at least B. The script prints those counts (for the built-in
bar and for no bar, the CRC alone) and the distribution of the synchronisation score, from
which the bar is set.

    bench/robust_false_finds.py [--build build] [--keys 157] [--jobs 6]
"""
import argparse
import os
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import robust_survival as rs  # noqa: E402


def scan(tool, keys_file, files):
    out = subprocess.run([tool, "scan", keys_file] + files, capture_output=True, text=True, check=True)
    return [line.split("\t") for line in out.stdout.splitlines()]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--work", default="/tmp/robust_false_finds")
    ap.add_argument("--keys", type=int, default=157, help="wrong keys per unmarked picture")
    ap.add_argument("--jobs", type=int, default=6)
    ap.add_argument("--bar", type=float, default=6.5, help="the score bar of the build")
    args = ap.parse_args()
    tool = os.path.join(args.build, "bin", "robust_tool")
    os.makedirs(args.work, exist_ok=True)
    key_file = os.path.join(args.work, "key.txt")
    with open(key_file, "w") as f:
        f.write(rs.KEY + "\n")

    unmarked, marked = [], []
    for photo in rs.PHOTOS:
        for side in rs.SIDES:
            name = f"{os.path.splitext(photo)[0]}_{side}"
            plain = os.path.join(args.work, name + ".png")
            img = rs.square(os.path.join(rs.DATA, photo), side)
            img.save(plain)
            lossy = os.path.join(args.work, name + "_q75.jpg")
            img.save(lossy, "JPEG", quality=75)
            unmarked += [plain, lossy]
            out = os.path.join(args.work, name + "_marked.png")
            subprocess.run([tool, "embed", key_file, rs.ID, "40", plain, out], check=True,
                           capture_output=True)
            marked.append(out)

    def keys(name, count, offset):
        path = os.path.join(args.work, name)
        with open(path, "w") as f:
            for i in range(count):
                f.write(f"wrong key {offset + i:05d}\n")
        return path

    unmarked_keys = keys("keys_unmarked.txt", args.keys, 0)
    marked_keys = keys("keys_marked.txt", 2 * args.keys, 50000)
    work = [(unmarked_keys, [f]) for f in unmarked] + [(marked_keys, [f]) for f in marked]
    with ThreadPoolExecutor(args.jobs) as pool:
        parts = list(pool.map(lambda w: scan(tool, w[0], w[1]), work))
    rows_u = [r for p, (k, _) in zip(parts, work) if k == unmarked_keys for r in p]
    rows_m = [r for p, (k, _) in zip(parts, work) if k == marked_keys for r in p]
    for title, rows in (("unmarked photos", rows_u), ("marked photos, wrong keys", rows_m)):
        scores = np.array([float(r[4]) for r in rows])
        finds = sum(r[2] == "1" and float(r[4]) >= args.bar for r in rows)
        crc = sum(r[2] == "1" for r in rows)
        print(f"{title}: {len(rows)} reads, {finds} finds at bar {args.bar} ({crc} CRC passes "
              f"with no bar); score mean {scores.mean():.2f}, "
              f"sd {scores.std():.2f}, 99th percentile {np.percentile(scores, 99):.2f}, "
              f"99.9th {np.percentile(scores, 99.9):.2f}, max {scores.max():.2f}")
        high = sorted(rows, key=lambda r: -float(r[4]))[:3]
        above = sum(float(r[4]) >= args.bar for r in rows)
        print(f"  {above} reads at or above the bar; highest: " +
              ", ".join(f"{os.path.basename(r[0])} key {r[1]}: {float(r[4]):.2f}" for r in high))
    total = len(rows_u) + len(rows_m)
    finds = sum(r[2] == "1" and float(r[4]) >= args.bar for r in rows_u + rows_m)
    print(f"total: {total} reads, {finds} false finds at bar {args.bar}")


if __name__ == "__main__":
    main()
