#!/bin/sh
# The robustness report as it grows with the picture: wall time, CPU time and peak memory
# (GNU time's %M) of one whole run at each size, the peak also as a multiple of the picture's
# own bytes, which is meant to stay at or below 8.
#   bench/robustness_growth.sh                 2048^2, 4096^2 and 8192^2, the default attacks
#   SIZES="1024 2048" ATTACKS=web MARKS=lsb1,dct bench/robustness_growth.sh
#   BEFORE=/path/to/old/lorvessan-cli ...      also the same runs of another build, and whether
#                                              both print the same bytes
set -eu
cd "$(dirname "$0")/.."
CLI=${CLI:-$PWD/build/bin/lorvessan-cli}
SIZES=${SIZES:-2048 4096 8192}
ATTACKS=${ATTACKS:-}
MARKS=${MARKS:-}
BEFORE=${BEFORE:-}
[ -x "$CLI" ] || { echo "build first: make build" >&2; exit 1; }
for p in imagemagick libvips-tools time; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || {
    if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$p" >/dev/null
  }
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
set -- --json
[ -n "$ATTACKS" ] && set -- "$@" --attacks "$ATTACKS"
[ -n "$MARKS" ] && set -- "$@" --marks "$MARKS"

# measure CLI OUT ARGS...: one run, prints "wall_s cpu_s peak_MB"; the report goes to OUT.
measure() {
  bin=$1 out=$2
  shift 2
  /usr/bin/time -f "%e %U %S %M" -o "$tmp/time" "$bin" robustness "$@" >"$out" 2>/dev/null
  awk '{ printf "%.2f %.1f %.0f", $1, $2 + $3, $4 / 1024 }' "$tmp/time"
}

printf "%-7s %-8s %9s %8s %9s %7s\n" side build wall_s cpu_s peak_MB x_image
for side in $SIZES; do
  img="$tmp/p$side.bmp"
  # Smooth shapes with grain, so the DCT mark finds its coefficients as in a photo. ImageMagick
  # draws its plasma through a disk cache above 4096^2 and gives up: larger pictures are four
  # of half the side, joined by libvips.
  if [ "$side" -gt 4096 ]; then
    half=$((side / 2))
    convert -size "${half}x$half" plasma:fractal -blur 0x1 -attenuate 0.3 +noise Uniform "$tmp/h.ppm"
    vips arrayjoin "$tmp/h.ppm $tmp/h.ppm $tmp/h.ppm $tmp/h.ppm" "$tmp/a.ppm" --across 2
    "$CLI" convert "$tmp/a.ppm" "$img" >/dev/null
    rm -f "$tmp/h.ppm" "$tmp/a.ppm"
  else
    convert -size "${side}x${side}" plasma:fractal -blur 0x1 -attenuate 0.3 +noise Uniform \
      -type TrueColor BMP3:"$img"
  fi
  bytes=$(( side * side * 3 ))
  for build in after ${BEFORE:+before}; do
    bin=$CLI
    [ "$build" = before ] && bin=$BEFORE
    r=$(measure "$bin" "$tmp/$build.json" "$@" "$img")
    echo "$side $build $r" | awk -v b="$bytes" \
      '{ printf "%-7s %-8s %9s %8s %9s %7.1f\n", $1, $2, $3, $4, $5, $5 * 1048576 / b }'
  done
  [ -n "$BEFORE" ] && { cmp -s "$tmp/after.json" "$tmp/before.json" && echo "  same bytes" || echo "  REPORTS DIFFER"; }
  rm -f "$img"
done
