#!/bin/sh
# Batch at archive scale: FILES small JPEGs (320 x 240) through --files-from.
#  1. memory and throughput per core of FILES files against 1,000 files (same --jobs);
#  2. the journal: a rerun that skips 99 % of the list as done;
#  3. N shards through GNU parallel (--jobs 1 each) against one --jobs N run of the same files.
# Usage: bench/batch_archive.sh [lorvessan-cli]   (environment: FILES=100000 JOBS=8
# SHARD_FILES=20000 WORK=/tmp/...; the files take about 2 GB and are removed at the end)
set -eu
cli=$(realpath "${1:-build/bin/lorvessan-cli}")
FILES=${FILES:-100000}
JOBS=${JOBS:-8}
SHARD_FILES=${SHARD_FILES:-20000}
WORK=${WORK:-$(mktemp -d /tmp/lorvessan-archive-XXXXXX)}
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK"
cd "$WORK"

echo "== making $FILES JPEGs of 320 x 240 in $WORK"
python3 - "$FILES" <<'PY'
import os, random, sys
count = int(sys.argv[1])
random.seed(7)
for b in range(16):
    with open("base%d.ppm" % b, "wb") as f:
        f.write(b"P6 320 240 255\n")
        row = bytearray()
        for y in range(240):
            for x in range(320):
                row += bytes(((x * (b + 3) + y) % 256, (y * 2 + b * 9) % 256,
                              (x + y * (b + 1) + random.randrange(24)) % 256))
        f.write(row)
PY
for b in $(seq 0 15); do "$cli" convert --quality 80 "base$b.ppm" "base$b.jpg" >/dev/null; done
python3 - "$FILES" <<'PY'
import os, sys
count = int(sys.argv[1])
bases = [open("base%d.jpg" % b, "rb").read() for b in range(16)]
for i in range(count):
    d = "in/d%03d" % (i // 1000)
    if i % 1000 == 0:
        os.makedirs(d, exist_ok=True)
    with open("%s/p%06d.jpg" % (d, i), "wb") as f:
        f.write(bases[i % 16])
PY
find in -name '*.jpg' | sort >list.all
head -n 1000 list.all >list.1k
head -n $((FILES * 99 / 100)) list.all >list.done
head -n "$SHARD_FILES" list.all >list.shards

mark="batch --type text --text Archive --position downright"
# Prints "seconds peak_kib" of one command.
measure() {
    /usr/bin/time -f "%e %M" -o time.out "$@" >/dev/null
    cat time.out
}
per_core() { python3 -c "import sys; f,s,j=map(float,sys.argv[1:]); print('%.0f' % (f/s/j))" "$@"; }

echo "== 1. $FILES files against 1,000 (--jobs $JOBS, text mark, --output-dir)"
best1=""
for run in 1 2 3; do
    rm -rf out.1k
    set -- $(measure "$cli" $mark --files-from list.1k --output-dir out.1k --jobs "$JOBS")
    if [ -z "$best1" ] || [ "$(python3 -c "print($1 < $best1)")" = True ]; then best1=$1; rss1=$2; fi
done
set -- $(measure "$cli" $mark --files-from list.all --output-dir out.all --jobs "$JOBS")
secs=$1 rss=$2
echo "1,000 files:   ${best1} s, peak ${rss1} KiB, $(per_core 1000 "$best1" "$JOBS") files/s per core"
echo "$FILES files: ${secs} s, peak ${rss} KiB, $(per_core "$FILES" "$secs" "$JOBS") files/s per core"
python3 -c "import sys; a,b,c,d=map(float,sys.argv[1:5]); print('peak ratio %.3f, throughput per core ratio %.3f' % (b/a, (c/d)/(1000/float(sys.argv[5]))))" \
    "$rss1" "$rss" "$FILES" "$secs" "$best1"
rm -rf out.all

echo "== 2. journal: $(wc -l <list.done) files done, then reruns"
set -- $(measure "$cli" $mark --files-from list.done --output-dir out.j --journal journal --jobs "$JOBS")
echo "first run with the journal: $1 s, peak $2 KiB"
set -- $(measure "$cli" $mark --files-from list.done --output-dir out.j --journal journal --jobs "$JOBS")
echo "rerun, every file skipped: $1 s, peak $2 KiB"
set -- $(measure "$cli" $mark --files-from list.all --output-dir out.j --journal journal --jobs "$JOBS")
echo "rerun of all $FILES, 99 % skipped, the rest marked: $1 s"
rm -rf out.j

echo "== 3. $SHARD_FILES files: $JOBS shards through GNU parallel (--jobs 1 each) against one --jobs $JOBS run"
set -- $(measure "$cli" $mark --files-from list.shards --output-dir out.one --jobs "$JOBS")
one=$1
start=$(date +%s.%N)
seq "$JOBS" | parallel -j "$JOBS" "$cli" $mark --files-from list.shards --shard {}/"$JOBS" \
    --output-dir out.sharded --jobs 1 >/dev/null
shards=$(python3 -c "import sys,time; print('%.2f' % (time.time() - float(sys.argv[1])))" "$start")
echo "one --jobs $JOBS run: $one s; $JOBS shards: $shards s; throughput ratio $(python3 -c "print('%.3f' % ($one / $shards))")"
if [ "$(cd out.one && find . -type f | sort | xargs sha256sum | sha256sum)" != \
     "$(cd out.sharded && find . -type f | sort | xargs sha256sum | sha256sum)" ]; then
    echo "(the text colour carries over within a shard, so the sharded files differ: expected)"
fi
