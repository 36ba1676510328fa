#!/usr/bin/python3
"""The catalogue at scale.

1. A catalogue of a million records (SQLite): how much `robust read --catalogue` costs more than
   `robust read` alone, in milliseconds (median of alternating runs).
2. `batch --type robust --id auto --catalogue DB` against `--id HEX16` without a catalogue, on
   the same files: the ratio of the times.
3. Four shards at once through GNU parallel on a PostgreSQL catalogue (a server of this script's
   own on 127.0.0.1, run as nobody when started by root), then the same four again as a resumed
   run: the records must be exactly one per file.

    bench/catalogue_scale.py [--build build] [--work /tmp/catalogue_scale] [--records 1000000]
"""
import argparse
import glob
import os
import shutil
import socket
import sqlite3
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import robust_survival as rs  # noqa: E402

KEY = "catalogue scale key"


def run(cmd, **kw):
    out = subprocess.run(cmd, capture_output=True, text=True, **kw)
    if out.returncode != 0:
        sys.exit(f"{' '.join(cmd)}: {out.stderr.strip()}")
    return out


def timed(cmd):
    start = time.perf_counter()
    run(cmd)
    return time.perf_counter() - start


def fill(db, count):
    """Adds count records of made-up pictures to the catalogue's table, in one transaction."""
    con = sqlite3.connect(db)
    cur = con.cursor()
    have = cur.execute("SELECT count(*) FROM records").fetchone()[0]
    thumb = bytes(range(256)) * 9  # 48 x 48
    rows = ((f"{i * 0x9E3779B97F4A7C15 % (1 << 64):016x}", "done", "2026-06-01T00:00:00Z", "bench",
             "", "", f"/archive/{i}.jpg", f"/archive/marked/{i}.jpg.bmp", "0" * 64, 512, 512,
             "0" * 16, 48, 48, thumb, "0" * 32, "bench", "0" * 64, "0" * 128)
            for i in range(1, count - have + 1))
    cur.executemany("INSERT OR IGNORE INTO records (id, state, created, owner, rights, note, source,"
                    " output, output_sha256, width, height, fingerprint, thumbnail_width,"
                    " thumbnail_height, thumbnail, key_fingerprint, version, signer, signature)"
                    " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", rows)
    con.commit()
    total = cur.execute("SELECT count(*) FROM records").fetchone()[0]
    con.close()
    return total


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Postgres:
    def __init__(self, work):
        self.bin = sorted(glob.glob("/usr/lib/postgresql/*/bin"))[-1]
        self.dir = os.path.join(work, "pg")
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(self.dir)
        self.prefix = []
        if os.geteuid() == 0:
            shutil.chown(self.dir, "nobody", "nogroup")
            self.prefix = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
        self.port = free_port()
        run(self.prefix + [f"{self.bin}/initdb", "-D", f"{self.dir}/data", "-A", "trust", "-U",
                           "lorvessan"])
        run(self.prefix + [f"{self.bin}/pg_ctl", "-D", f"{self.dir}/data", "-l",
                           f"{self.dir}/log", "-w", "-o",
                           f"-c listen_addresses=127.0.0.1 -p {self.port} -k {self.dir}", "start"])
        self.address = f"postgresql://lorvessan@127.0.0.1:{self.port}/postgres"

    def query(self, sql):
        return run(["psql", "-At", self.address, "-c", sql]).stdout.strip()

    def stop(self):
        run(self.prefix + [f"{self.bin}/pg_ctl", "-D", f"{self.dir}/data", "-m", "fast", "-w",
                           "stop"])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--work", default="/tmp/catalogue_scale")
    ap.add_argument("--records", type=int, default=1_000_000)
    ap.add_argument("--runs", type=int, default=15)
    ap.add_argument("--files", type=int, default=48)
    args = ap.parse_args()
    cli = os.path.abspath(os.path.join(args.build, "bin", "lorvessan-cli"))
    os.makedirs(args.work, exist_ok=True)
    os.environ["XDG_DATA_HOME"] = os.path.join(args.work, "data")
    key = os.path.join(args.work, "key.txt")
    with open(key, "w") as f:
        f.write(KEY + "\n")

    # The pictures: the survival photos at 1024 pixels, copied to make up the count.
    photos = os.path.join(args.work, "photos")
    shutil.rmtree(photos, ignore_errors=True)
    os.makedirs(photos)
    files = []
    for i in range(args.files):
        name = rs.PHOTOS[i % len(rs.PHOTOS)]
        path = os.path.join(photos, f"{i:03d}_{os.path.splitext(name)[0]}.png")
        if i < len(rs.PHOTOS):
            rs.square(os.path.join(rs.DATA, name), 1024).save(path)
        else:
            shutil.copy(files[i % len(rs.PHOTOS)], path)
        files.append(path)

    # 1. robust read against a million records.
    db = os.path.join(args.work, "million.sqlite3")
    marked = os.path.join(args.work, "marked.jpg")
    if not os.path.exists(db):
        run([cli, "robust", "embed", "--key-file", key, "--id", "auto", "--catalogue", db,
             files[0], marked])
    total = fill(db, args.records)
    plain, catalogued = [], []
    for _ in range(args.runs):
        plain.append(timed([cli, "robust", "read", "--key-file", key, "--json", marked]))
        catalogued.append(timed([cli, "robust", "read", "--key-file", key, "--catalogue", db,
                                 "--json", marked]))
    extra = (statistics.median(catalogued) - statistics.median(plain)) * 1000
    print(f"robust read, {total} records: {statistics.median(plain) * 1000:.1f} ms without, "
          f"{statistics.median(catalogued) * 1000:.1f} ms with the catalogue: "
          f"{extra:+.1f} ms (median of {args.runs})")

    # 2. batch with and without the catalogue, alternating.
    list_file = os.path.join(args.work, "list")
    with open(list_file, "w") as f:
        f.write("\n".join(files) + "\n")
    without, with_catalogue = [], []
    for r in range(3):
        out = os.path.join(args.work, "out")
        shutil.rmtree(out, ignore_errors=True)
        without.append(timed([cli, "batch", "--type", "robust", "--id", "0123456789abcdef",
                              "--key-file", key, "--files-from", list_file, "--output-dir", out,
                              "-q"]))
        shutil.rmtree(out, ignore_errors=True)
        with_catalogue.append(timed([cli, "batch", "--type", "robust", "--id", "auto",
                                     "--key-file", key, "--catalogue", db, "--owner", f"run{r}",
                                     "--files-from", list_file, "--output-dir", out, "-q"]))
    a, b = min(without), min(with_catalogue)
    print(f"batch of {len(files)} files at 1024 px: {a:.2f} s without, {b:.2f} s with --id auto "
          f"--catalogue ({total}+ records): {b / a:.3f} x (best of 3)")

    # 3. Four shards on PostgreSQL at once, then the same four again.
    pg = Postgres(args.work)
    try:
        out = os.path.join(args.work, "pgout")
        shutil.rmtree(out, ignore_errors=True)
        journals = os.path.join(args.work, "journals")
        shutil.rmtree(journals, ignore_errors=True)
        os.makedirs(journals)
        for attempt in ("first run", "resumed run"):
            if attempt == "resumed run":
                # As after a crash: each journal loses its last line, one output of each goes.
                for j in glob.glob(os.path.join(journals, "*.log")):
                    lines = open(j).read().splitlines(True)
                    open(j, "w").writelines(lines[:-1])
                for path in sorted(glob.glob(os.path.join(out, "**", "*.bmp"),
                                             recursive=True))[::12]:
                    os.remove(path)
            run(["parallel", "-j4", cli, "batch", "--type", "robust", "--id", "auto",
                 "--key-file", key, "--catalogue", pg.address, "--files-from", list_file,
                 "--shard", "{}/4", "--output-dir", out, "--journal",
                 os.path.join(journals, "{}.log"), "--jobs", "2", "-q", ":::", "1", "2", "3",
                 "4"])
            records = int(pg.query("SELECT count(*) FROM records"))
            outputs = int(pg.query("SELECT count(DISTINCT output) FROM records"))
            print(f"4 PostgreSQL shards through GNU parallel, {attempt}: {records} records for "
                  f"{len(files)} files, {outputs} outputs")
        verify = run([cli, "catalogue", "verify", "--catalogue", pg.address]).stdout.strip()
        print(f"verify: {verify}")
    finally:
        pg.stop()


if __name__ == "__main__":
    main()
