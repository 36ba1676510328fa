#!/bin/sh
# Times our command line against the tools people would use instead, on the same files:
# whole processes, run alternately, median wall time of each side and the ratio peer / ours,
# then the peak memory (largest resident set, GNU time's %M) of one more run of each side.
#   bench/compare.sh [ROW ...]     rows: psnr psnr-png bmp png tiff jpeg lsb batch-text
#                                  batch-patchwork batch-key1 batch-robust batch-sealed desktop
#                                  noise rotate growth
#                                  (default: all)
#   SIZES="512 1024" COMMANDS="psnr dct" bench/compare.sh growth   other sides, commands
#   RUNS=7 bench/compare.sh psnr   more runs per side
# Peers come from Debian (ImageMagick, GraphicsMagick, libvips, ffmpeg, netpbm, steghide,
# outguess), as does GNU time; the script installs them when missing. A side made of several
# processes (a pipe, xargs -P) shows its largest process, not their sum; our batch runs its jobs
# as threads of one process, so its figure is the whole.
# Conversions write new files (an overwritten file is also flushed to disk, which the peers
# do not do), so every run starts without its output.
set -eu
cd "$(dirname "$0")/.."
RUNS=${RUNS:-5}
CLI=${CLI:-$PWD/build/bin/lorvessan-cli}
JOBS=$(nproc)

need() {
  missing=""
  for p in "$@"; do dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"; done
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing >/dev/null
}
need imagemagick graphicsmagick libvips-tools ffmpeg netpbm steghide outguess time
[ -x "$CLI" ] || { echo "build first: make build" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Wall time of one shell command in milliseconds; its output is thrown away.
run_ms() {
  start=$(date +%s%N)
  sh -c "$1" >/dev/null 2>&1 || { echo "failed: $1" >&2; exit 1; }
  end=$(date +%s%N)
  echo $(( (end - start) / 1000000 ))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Peak resident memory of one shell command in MB (1024 KiB); its output is thrown away.
peak_mb() {
  /usr/bin/time -f %M -o "$tmp/peak" sh -c "$1" >/dev/null 2>&1 || { echo "failed: $1" >&2; exit 1; }
  awk '{ k = $1 } END { printf "%.0f", k / 1024 }' "$tmp/peak"
}

# compare NAME OURS PEER [SETUP]: SETUP runs before every run of either side (untimed).
compare() {
  name=$1 ours=$2 peer=$3 setup=${4:-true}
  : >"$tmp/ours.t"; : >"$tmp/peer.t"
  sh -c "$setup"; sh -c "$ours" >/dev/null 2>&1; sh -c "$setup"; sh -c "$peer" >/dev/null 2>&1  # warm-up
  i=0
  while [ $i -lt "$RUNS" ]; do
    sh -c "$setup"; run_ms "$ours" >>"$tmp/ours.t"
    sh -c "$setup"; run_ms "$peer" >>"$tmp/peer.t"
    i=$((i + 1))
  done
  o=$(median <"$tmp/ours.t") p=$(median <"$tmp/peer.t")
  sh -c "$setup"; om=$(peak_mb "$ours")
  sh -c "$setup"; pm=$(peak_mb "$peer")
  printf '%-32s ours %7d ms   peer %7d ms   peer/ours %6.2fx   ours peak %5d MB   peer peak %5d MB\n' \
    "$name" "$o" "$p" "$(awk -v a="$p" -v b="$o" 'BEGIN { print (b > 0 ? a / b : 0) }')" "$om" "$pm"
}

photo() {  # photo SIDE FILE: a smooth, photo-like picture
  [ -f "$2" ] || convert -size "$1x$1" plasma:fractal -blur 0x1 -type TrueColor "$2"
}

row_psnr() {
  photo 4096 "$tmp/a.bmp"
  convert "$tmp/a.bmp" -attenuate 0.2 +noise Uniform -type TrueColor BMP3:"$tmp/b.bmp"
  convert "$tmp/a.bmp" BMP3:"$tmp/a3.bmp"
  compare "PSNR 4096^2 BMP" "$CLI psnr $tmp/b.bmp $tmp/a3.bmp" \
    "compare -metric PSNR $tmp/b.bmp $tmp/a3.bmp null:; true"
  compare "PSNR vs floor (cat both)" "$CLI psnr $tmp/b.bmp $tmp/a3.bmp" \
    "cat $tmp/b.bmp $tmp/a3.bmp | cksum"
  # netpbm reads only its own format, so both sides get the pictures as PPM.
  [ -f "$tmp/a.ppm" ] || convert "$tmp/a3.bmp" -depth 8 "$tmp/a.ppm"
  [ -f "$tmp/b.ppm" ] || convert "$tmp/b.bmp" -depth 8 "$tmp/b.ppm"
  compare "PSNR 4096^2 PPM vs netpbm" "$CLI psnr $tmp/b.ppm $tmp/a.ppm" "pnmpsnr $tmp/b.ppm $tmp/a.ppm"
}

# The same measure on PNG files as ImageMagick writes them (adaptive filters, 32 KiB IDAT
# chunks), where decoding the two is most of the work. libvips computes the difference and its
# statistics, the sums a PSNR is made of; ffmpeg's psnr filter is the whole measure.
row_psnr_png() {
  photo 4096 "$tmp/a.bmp"
  [ -f "$tmp/pa.png" ] || convert "$tmp/a.bmp" "$tmp/pa.png"
  [ -f "$tmp/pb.png" ] || convert "$tmp/a.bmp" -attenuate 0.2 +noise Uniform "$tmp/pb.png"
  compare "PSNR 4096^2 PNG vs libvips" "$CLI psnr $tmp/pb.png $tmp/pa.png" \
    "vips subtract $tmp/pb.png $tmp/pa.png $tmp/t.v && vips stats $tmp/t.v $tmp/s.csv" \
    "rm -f $tmp/t.v $tmp/s.csv"
  compare "PSNR 4096^2 PNG vs ffmpeg" "$CLI psnr $tmp/pb.png $tmp/pa.png" \
    "ffmpeg -loglevel error -i $tmp/pb.png -i $tmp/pa.png -lavfi psnr -f null -"
}

row_bmp() {
  photo 4096 "$tmp/a.bmp"
  compare "BMP->BMP 4096^2" "$CLI convert $tmp/a.bmp $tmp/o1.bmp" "convert $tmp/a.bmp BMP3:$tmp/o2.bmp" \
    "rm -f $tmp/o1.bmp $tmp/o2.bmp"
}

# LZW with the horizontal predictor on our side (GraphicsMagick writes LZW without one).
row_tiff() {
  photo 2048 "$tmp/t.bmp"
  compare "BMP->TIFF LZW 2048^2 vs gm" "$CLI convert $tmp/t.bmp $tmp/o1.tif" \
    "gm convert $tmp/t.bmp -compress LZW $tmp/o2.tif" "rm -f $tmp/o1.tif $tmp/o2.tif"
}

row_png() {
  photo 2048 "$tmp/p.bmp"
  # True colour, lossless, against the fastest peer (libvips: no filter, zlib level 6) and
  # ImageMagick; the sizes of the three files follow.
  compare "BMP->PNG24 2048^2 vs libvips" "$CLI convert $tmp/p.bmp $tmp/o1.png" \
    "vips pngsave $tmp/p.bmp $tmp/o2.png" "rm -f $tmp/o1.png $tmp/o2.png"
  compare "BMP->PNG24 2048^2 vs ImageMagick" "$CLI convert $tmp/p.bmp $tmp/o1.png" \
    "convert $tmp/p.bmp $tmp/o3.png" "rm -f $tmp/o1.png $tmp/o3.png"
  "$CLI" convert "$tmp/p.bmp" "$tmp/o1.png"; vips pngsave "$tmp/p.bmp" "$tmp/o2.png"
  convert "$tmp/p.bmp" "$tmp/o3.png"
  printf '%-32s ours %s bytes   libvips %s bytes   ImageMagick %s bytes\n' "PNG24 2048^2 size" \
    "$(stat -c %s "$tmp/o1.png")" "$(stat -c %s "$tmp/o2.png")" "$(stat -c %s "$tmp/o3.png")"
  # The reduction to 256 colours with Floyd-Steinberg diffusion, asked of both sides.
  compare "BMP->PNG8 2048^2" "$CLI convert $tmp/p.bmp $tmp/o1.png --colors 256" \
    "convert $tmp/p.bmp -dither FloydSteinberg -colors 256 PNG8:$tmp/o2.png" \
    "rm -f $tmp/o1.png $tmp/o2.png"
  compare "BMP->PNG8 2048^2 vs gm" "$CLI convert $tmp/p.bmp $tmp/o1.png --colors 256" \
    "gm convert $tmp/p.bmp -colors 256 PNG8:$tmp/o2.png" "rm -f $tmp/o1.png $tmp/o2.png"
}

# Noise on 8-bit pictures, where every changed pixel takes its nearest palette entry: the grey
# ramp, and a palette chosen for the picture. GraphicsMagick's uniform noise is the same job.
row_noise() {
  photo 2048 "$tmp/p.bmp"
  [ -f "$tmp/grey.bmp" ] || "$CLI" grayscale "$tmp/p.bmp" "$tmp/grey.bmp" >/dev/null
  [ -f "$tmp/pal.bmp" ] || { "$CLI" convert "$tmp/p.bmp" "$tmp/pal.gif" &&
    "$CLI" convert "$tmp/pal.gif" "$tmp/pal.bmp"; } >/dev/null
  for kind in grey pal; do
    compare "noise 8-bit $kind 2048^2 vs gm" \
      "$CLI noise --level 16 --seed 1 $tmp/$kind.bmp $tmp/o1.bmp" \
      "gm convert $tmp/$kind.bmp +noise Uniform BMP3:$tmp/o2.bmp" "rm -f $tmp/o1.bmp $tmp/o2.bmp"
  done
}

# Rotation by 30 degrees, bilinear, on a canvas grown to hold it. libvips's +30 is the same turn
# as ours (32 dB apart on a photo, where -30 gives 9 dB). libvips reads our bitmap through its
# ImageMagick loader, so the second row gives it its own plain format (PPM) both ways.
row_rotate() {
  photo 4096 "$tmp/r.bmp"
  [ -f "$tmp/r.ppm" ] || convert "$tmp/r.bmp" "$tmp/r.ppm"
  compare "rotate 30 4096^2 vs vips" "$CLI rotate --angle 30 $tmp/r.bmp $tmp/o1.bmp" \
    "vips rotate $tmp/r.bmp $tmp/o2.ppm --interpolate bilinear -- 30" "rm -f $tmp/o1.bmp $tmp/o2.ppm"
  compare "rotate 30 vs vips PPM->PPM" "$CLI rotate --angle 30 $tmp/r.bmp $tmp/o1.bmp" \
    "vips rotate $tmp/r.ppm $tmp/o2.ppm --interpolate bilinear -- 30" "rm -f $tmp/o1.bmp $tmp/o2.ppm"
}

row_jpeg() {
  photo 2048 "$tmp/p.bmp"
  compare "BMP->JPEG q75 2048^2" "$CLI convert $tmp/p.bmp $tmp/o1.jpg --quality 75" \
    "convert $tmp/p.bmp -quality 75 $tmp/o2.jpg" "rm -f $tmp/o1.jpg $tmp/o2.jpg"
  compare "BMP->JPEG q75 vs netpbm" "$CLI convert $tmp/p.bmp $tmp/o1.jpg --quality 75" \
    "bmptopnm $tmp/p.bmp | pnmtojpeg -quality=75 >$tmp/o2.jpg" "rm -f $tmp/o1.jpg $tmp/o2.jpg"
}

row_lsb() {
  photo 1024 "$tmp/l0.bmp"
  convert "$tmp/l0.bmp" BMP3:"$tmp/l.bmp"  # steghide reads only the plain header
  head -c 1024 /dev/urandom >"$tmp/payload.bin"
  printf 'abcdefgh\n' >"$tmp/key"
  compare "hide 1 KB in 1024^2" \
    "$CLI lsb embed --slot 1 --cipher blowfish --key-file $tmp/key $tmp/l.bmp $tmp/payload.bin $tmp/m1.bmp" \
    "steghide embed -q -f -cf $tmp/l.bmp -ef $tmp/payload.bin -sf $tmp/m2.bmp -p abcdefgh" \
    "rm -f $tmp/m1.bmp $tmp/m2.bmp"
  "$CLI" lsb embed --slot 1 --cipher blowfish --key-file "$tmp/key" "$tmp/l.bmp" "$tmp/payload.bin" "$tmp/m1.bmp" >/dev/null
  steghide embed -q -f -cf "$tmp/l.bmp" -ef "$tmp/payload.bin" -sf "$tmp/m2.bmp" -p abcdefgh
  # outguess hides in PPM pictures (and JPEG, a different job); both sides on the same PPM.
  [ -f "$tmp/l.ppm" ] || convert "$tmp/l.bmp" -depth 8 "$tmp/l.ppm"
  compare "hide 1 KB in 1024^2 PPM vs outguess" \
    "$CLI lsb embed --slot 1 --cipher blowfish --key-file $tmp/key $tmp/l.ppm $tmp/payload.bin $tmp/m1.ppm" \
    "outguess -k abcdefgh -d $tmp/payload.bin $tmp/l.ppm $tmp/m2.ppm" "rm -f $tmp/m1.ppm $tmp/m2.ppm"
  compare "extract 1 KB from 1024^2" \
    "$CLI lsb read --slot 1 --cipher blowfish --key-file $tmp/key $tmp/m1.bmp $tmp/out1.dat" \
    "steghide extract -q -f -sf $tmp/m2.bmp -xf $tmp/out2.bin -p abcdefgh" \
    "rm -f $tmp/out1.dat $tmp/out2.bin"
}

make_jpegs() {
  mkdir -p "$tmp/jpegs"
  # 400 files: with 100, the start of the process and the last files' tail were a tenth of a
  # 15-job run.
  if [ ! -f "$tmp/jpegs/399.jpg" ]; then
    convert -size 1024x768 plasma:fractal -blur 0x1 "$tmp/seed.png"
    for i in $(seq -w 0 399); do cp "$tmp/seed.png" "$tmp/jpegs/$i.png"; done
    mogrify -format jpg -quality 90 "$tmp"/jpegs/*.png && rm "$tmp"/jpegs/*.png
  fi
}
fresh_copies() { echo "rm -rf $tmp/work && cp -r $tmp/jpegs $tmp/work"; }

row_batch_text() {
  make_jpegs
  compare "batch text 400 JPEG vs mogrify" \
    "$CLI batch --type text --text Lorvessan --position downright $tmp/work/*.jpg" \
    "mogrify -font DejaVu-Sans -pointsize 15 -fill white -gravity SouthEast -annotate +8+8 Lorvessan $tmp/work/*.jpg" \
    "$(fresh_copies)"
  compare "batch text vs xargs -P$JOBS" \
    "$CLI batch --type text --text Lorvessan --position downright $tmp/work/*.jpg" \
    "ls $tmp/work/*.jpg | xargs -P $JOBS -n 4 mogrify -font DejaVu-Sans -pointsize 15 -fill white -gravity SouthEast -annotate +8+8 Lorvessan" \
    "$(fresh_copies)"
  compare "batch text --jobs 1 vs --jobs N" \
    "$CLI batch --type text --text Lorvessan --position downright --jobs $JOBS $tmp/work/*.jpg" \
    "$CLI batch --type text --text Lorvessan --position downright --jobs 1 $tmp/work/*.jpg" \
    "$(fresh_copies)"
}

row_batch_patchwork() {
  make_jpegs
  compare "batch patchwork --jobs 1 vs --jobs N" \
    "$CLI batch --type patchwork --seed 7 --jobs $JOBS $tmp/work/*.jpg" \
    "$CLI batch --type patchwork --seed 7 --jobs 1 $tmp/work/*.jpg" \
    "$(fresh_copies)"
}

row_batch_key1() {
  make_jpegs
  head -c 1024 /dev/urandom >"$tmp/payload.bin"
  printf 'abcdefgh\n' >"$tmp/key"
  compare "batch key1 --jobs 1 vs --jobs N" \
    "$CLI batch --type key1 --payload $tmp/payload.bin --cipher xor --key-file $tmp/key --jobs $JOBS $tmp/work/*.jpg" \
    "$CLI batch --type key1 --payload $tmp/payload.bin --cipher xor --key-file $tmp/key --jobs 1 $tmp/work/*.jpg" \
    "$(fresh_copies)"
}

# The robust mark and the sealed file carry nothing from file to file and run on every core;
# the peer is the single-file subcommand once per file under xargs.
row_batch_robust() {
  make_jpegs
  printf 'abcdefgh\n' >"$tmp/key"
  compare "batch robust --jobs 1 vs --jobs N" \
    "$CLI batch --type robust --id 00000000000004d2 --key-file $tmp/key --jobs $JOBS $tmp/jpegs/*.jpg" \
    "$CLI batch --type robust --id 00000000000004d2 --key-file $tmp/key --jobs 1 $tmp/jpegs/*.jpg" \
    "rm -f $tmp/jpegs/*.bmp"
  compare "batch robust vs xargs -P$JOBS" \
    "$CLI batch --type robust --id 00000000000004d2 --key-file $tmp/key --jobs $JOBS $tmp/jpegs/*.jpg" \
    "ls $tmp/jpegs/*.jpg | xargs -P $JOBS -I{} $CLI robust embed -q --key-file $tmp/key --id 00000000000004d2 {} {}.bmp" \
    "rm -f $tmp/jpegs/*.bmp"
}

row_batch_sealed() {
  make_jpegs
  mkdir -p "$tmp/sealed"
  cp "$tmp"/jpegs/0[0-9][0-9].jpg "$tmp/sealed/"
  head -c 1024 /dev/urandom >"$tmp/payload.bin"
  printf 'abcdefgh\n' >"$tmp/key"
  compare "batch sealed --jobs 1 vs --jobs N" \
    "$CLI batch --type sealed --payload $tmp/payload.bin --key-file $tmp/key --jobs $JOBS $tmp/sealed/*.jpg" \
    "$CLI batch --type sealed --payload $tmp/payload.bin --key-file $tmp/key --jobs 1 $tmp/sealed/*.jpg" \
    "rm -f $tmp/sealed/*.bmp"
  compare "batch sealed vs xargs -P$JOBS" \
    "$CLI batch --type sealed --payload $tmp/payload.bin --key-file $tmp/key --jobs $JOBS $tmp/sealed/*.jpg" \
    "ls $tmp/sealed/*.jpg | xargs -P $JOBS -I{} $CLI hide embed -q --key-file $tmp/key {} $tmp/payload.bin {}.bmp" \
    "rm -f $tmp/sealed/*.bmp"
}

# The desktop program opening an 8000 x 8000 bitmap until its first paint, offscreen, against
# the floor of reading the file; peak memory against the image's own bytes.
row_desktop() {
  shot=${SHOT:-$(dirname "$CLI")/lorvessan-screenshot}
  [ -x "$shot" ] || { echo "desktop row: $shot is not built" >&2; return 0; }
  [ -f "$tmp/d.bmp" ] || convert -size 8000x8000 gradient:red-blue -type TrueColor BMP3:"$tmp/d.bmp"
  : >"$tmp/open.t"; : >"$tmp/cat.t"
  i=0
  while [ $i -lt "$RUNS" ]; do
    QT_QPA_PLATFORM=offscreen "$shot" "$tmp/shot.png" "$tmp/d.bmp" 2>/dev/null |
      sed -n 's/.*first paint done after \([0-9]*\) ms.*/\1/p' >>"$tmp/open.t"
    run_ms "cat $tmp/d.bmp" >>"$tmp/cat.t"
    i=$((i + 1))
  done
  o=$(median <"$tmp/open.t") c=$(median <"$tmp/cat.t")
  m=$(QT_QPA_PLATFORM=offscreen peak_mb "$shot $tmp/shot.png $tmp/d.bmp")
  printf '%-32s open to first paint %5d ms   reading the file %5d ms   peak %5d MB = %.2fx the image\n' \
    "desktop open 8000^2 BMP" "$o" "$c" "$m" "$(awk -v m="$m" 'BEGIN { print m * 1048576 / 192000000 }')"
}

# How each command grows with the picture: time (median of RUNS) and peak memory at every side
# in SIZES, each step against the one before. A step is flagged when the time or the memory grows
# more than a quarter faster than the pixels (1.25 x 4 per doubling of the side); the DCT, a
# transform of the whole square, is allowed its N^2 log N, and only what grows faster than that
# is flagged. The smallest sizes are mostly the start of a process, so they grow slower.
growth_cmd() {  # growth_cmd NAME SIDE: the command line of NAME on the pictures of SIDE
  d=$tmp/g$2
  case $1 in
    psnr) echo "$CLI psnr $d/b.bmp $d/a.bmp" ;;
    bmp-jpeg) echo "$CLI convert $d/a.bmp $d/o.jpg --quality 75" ;;
    bmp-png) echo "$CLI convert $d/a.bmp $d/o.png" ;;
    lsb) echo "$CLI lsb embed --slot 1 --cipher blowfish --key-file $tmp/key $d/a.bmp $tmp/payload.bin $d/o.bmp" ;;
    text) echo "$CLI text --text Lorvessan $d/a.bmp $d/o.bmp" ;;
    rotate) echo "$CLI rotate --angle 30 $d/a.bmp $d/o.bmp" ;;
    noise) echo "$CLI noise --level 16 --seed 1 $d/a.bmp $d/o.bmp" ;;
    dct) echo "$CLI dct embed --threshold 2 --message-file $tmp/message $d/grey.bmp $d/o.bmp" ;;
  esac
}

row_growth() {
  sizes=${SIZES:-512 1024 2048 4096 8192}
  head -c 1024 /dev/urandom >"$tmp/payload.bin"
  printf 'abcdefgh\n' >"$tmp/key"
  printf 'Lorvessan growth\n' >"$tmp/message"
  for n in $sizes; do
    d=$tmp/g$n
    mkdir -p "$d"
    # ImageMagick draws its plasma through a disk cache above 4096^2, which takes minutes: the
    # larger pictures are four of the half size, joined by libvips.
    if [ ! -f "$d/a.bmp" ] && [ "$n" -gt 4096 ]; then
      h=$tmp/g$((n / 2))
      "$CLI" convert "$h/a.bmp" "$d/h.ppm" >/dev/null
      vips arrayjoin "$d/h.ppm $d/h.ppm $d/h.ppm $d/h.ppm" "$d/a.ppm" --across 2
      "$CLI" convert "$d/a.ppm" "$d/a.bmp" >/dev/null
      rm -f "$d/h.ppm" "$d/a.ppm"
    fi
    [ -f "$d/a.bmp" ] || convert -size "${n}x$n" plasma:fractal -type TrueColor BMP3:"$d/a.bmp"
    [ -f "$d/b.bmp" ] || "$CLI" noise --level 8 --seed 2 "$d/a.bmp" "$d/b.bmp" >/dev/null
    [ -f "$d/grey.bmp" ] || "$CLI" grayscale "$d/a.bmp" "$d/grey.bmp" >/dev/null
  done
  printf '%-9s %6s %9s %8s %8s %8s  %s\n' command side ms "MB peak" "x time" "x mem" flag
  for c in ${COMMANDS:-psnr bmp-jpeg bmp-png lsb text rotate noise dct}; do
    prev_t="" prev_m="" prev_n=""
    for n in $sizes; do
      cmd=$(growth_cmd "$c" "$n")
      setup="rm -f $tmp/g$n/o.*"
      sh -c "$setup"; sh -c "$cmd" >/dev/null 2>&1 || { echo "failed: $cmd" >&2; exit 1; }
      : >"$tmp/g.t"
      i=0
      while [ $i -lt "$RUNS" ]; do sh -c "$setup"; run_ms "$cmd" >>"$tmp/g.t"; i=$((i + 1)); done
      t=$(median <"$tmp/g.t")
      sh -c "$setup"; m=$(peak_mb "$cmd")
      if [ -n "$prev_t" ]; then
        awk -v c="$c" -v n="$n" -v t="$t" -v m="$m" -v pt="$prev_t" -v pm="$prev_m" -v pn="$prev_n" 'BEGIN {
          px = (n / pn) ^ 2
          allow = px * 1.25
          if (c == "dct") allow *= log(n) / log(pn)
          xt = t / (pt > 0 ? pt : 1); xm = m / (pm > 0 ? pm : 1)
          flag = ""
          if (xt > allow) flag = flag "time grows faster than the pixels "
          if (xm > px * 1.25) flag = flag "memory grows faster than the pixels"
          printf "%-9s %6d %9d %8d %7.2fx %7.2fx  %s\n", c, n, t, m, xt, xm, flag }'
      else
        printf '%-9s %6d %9d %8d %8s %8s\n' "$c" "$n" "$t" "$m" - -
      fi
      prev_t=$t prev_m=$m prev_n=$n
    done
  done
}

rows=${*:-psnr psnr-png bmp png tiff jpeg lsb batch-text batch-patchwork batch-key1 batch-robust batch-sealed desktop noise rotate growth}
for r in $rows; do
  case $r in
    psnr) row_psnr ;; psnr-png) row_psnr_png ;; bmp) row_bmp ;; png) row_png ;; jpeg) row_jpeg ;;
    tiff) row_tiff ;;
    lsb) row_lsb ;;
    batch-text) row_batch_text ;; batch-key1) row_batch_key1 ;; desktop) row_desktop ;;
    batch-patchwork) row_batch_patchwork ;; batch-robust) row_batch_robust ;;
    batch-sealed) row_batch_sealed ;;
    noise) row_noise ;; rotate) row_rotate ;; growth) row_growth ;;
    *) echo "unknown row: $r" >&2; exit 2 ;;
  esac
done
