#!/usr/bin/env bash
# The tool as a user runs it, against the programs a user would otherwise
# run: PNG sequences at 1920x1080 and 3840x2160 (an opaque rounded shape
# with gradients and grain inside a transparent border, changing a little
# every frame), each rendered by
#   facetta    facetta render of the sequence
#   ffmpeg     ffmpeg with our frei0r filter (frei0r=facetta) to PNG
#   magick     ImageMagick's convert -raise over the frames in parallel
#   oiiotool   oiiotool reading and writing the frames in parallel: what
#              decoding and encoding alone cost through libpng and zlib
# all on the same number of threads, interleaved round by round so that a
# busy machine slows them alike; then one 4K frame on one thread and on all,
# and the start of a run (facetta --version and a render of a 16x16 PNG)
# against ffmpeg -version's. Prints the medians, wall and CPU time against
# ffmpeg's and output sizes.
#
#   bash bench/run_end_to_end.sh            # 30 frames a size, 5 rounds
#   FACETTA_E2E_FRAMES=10 FACETTA_E2E_ROUNDS=3 FACETTA_E2E_THREADS=8 bash bench/run_end_to_end.sh
#
# Builds Release in build/ (or $FACETTA_BUILD_DIR); the frames and outputs
# go to $FACETTA_E2E_DIR (default: bench-e2e in the build folder), about
# 1.5 GB at 30 frames.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${FACETTA_BUILD_DIR:-$root/build}"
frames="${FACETTA_E2E_FRAMES:-30}"
rounds="${FACETTA_E2E_ROUNDS:-5}"
threads="${FACETTA_E2E_THREADS:-$(nproc)}"
work="${FACETTA_E2E_DIR:-$build/bench-e2e}"

bash "$root/scripts/install_deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target facetta facetta_frei0r facetta_imageio_oiio \
  facetta_png_inflate_floor >/dev/null
tool="$build/facetta"
export FREI0R_PATH="$build/frei0r"
unset FACETTA_PLUGIN

mkdir -p "$work"
times="$work/times.txt"
: >"$times"

# One opaque shape with a soft edge; colour is zero wherever alpha is, as
# renders leave their transparent areas.
make_sequence() {
  local size="$1" folder="$work/in-$1"
  local width="${size%x*}" height="${size#*x}"
  [ -f "$folder/.complete-$frames" ] && return
  rm -rf "$folder"
  mkdir -p "$folder"
  local inset=$((width / 10)) radius=$((width / 24))
  convert -size "$size" xc:black -fill white \
    -draw "roundrectangle $inset,$inset $((width - inset)),$((height - inset)) $radius,$radius" \
    -blur 0x1.5 -depth 8 "$folder/soft-mask.png"
  convert "$folder/soft-mask.png" -threshold 0 -depth 8 "$folder/hard-mask.png"
  seq 1 "$frames" | xargs -P "$threads" -I{} sh -c '
    f={}; folder="$1"; size="$2"; shift=$(echo "scale=3; $f / 100" | bc)
    oiiotool --threads 1 \
      --pattern "fill:topleft=0.85,0.4,$shift:topright=0.3,0.5,0.9:bottomleft=0.2,0.7,0.4:bottomright=0.9,0.8,0.3" "$size" 3 \
      --pattern "noise:type=gaussian:mean=0:stddev=0.02:seed=$f" "$size" 3 --add \
      "$folder/hard-mask.png" --ch 0,0,0 --mul \
      "$folder/soft-mask.png" --chappend --chnames R,G,B,A \
      -d uint8 -o "$folder/frame.$(printf %04d "$f").png"' _ "$folder" "$size"
  touch "$folder/.complete-$frames"
}

# The start of a run: 11 runs of a command, each timed to the microsecond
# (the start takes milliseconds, below /usr/bin/time's resolution),
# appending "label start wall 0 0" for each.
measure_start() {
  local label="$1"
  shift
  for _ in $(seq 1 11); do
    local begin end
    begin=$(date +%s%N)
    (cd "$work" && "$@" >/dev/null 2>&1)
    end=$(date +%s%N)
    echo "$label start $(echo "scale=6; ($end - $begin) / 1000000000" | bc) 0 0" >>"$times"
  done
}

# Runs one case into a fresh output folder, appending "label size wall cpu bytes".
measure() {
  local label="$1" size="$2" out="$work/out-$1-$2"
  shift 2
  rm -rf "$out"
  mkdir -p "$out"
  local timing="$work/timing.txt"
  (cd "$out" && /usr/bin/time -f "%e %U %S" -o "$timing" "$@" >/dev/null 2>"$work/last-error.txt") || {
    echo "$label at $size failed:" >&2
    cat "$work/last-error.txt" >&2
    exit 1
  }
  local bytes
  bytes=$(find "$out" -name '*.png' -printf '%s\n' | awk '{s += $1} END {print s + 0}')
  read -r wall user system <"$timing"
  echo "$label $size $wall $(echo "$user + $system" | bc) $bytes" >>"$times"
  rm -rf "$out"
}

run_case() {
  local label="$1" size="$2" in="$work/in-$2"
  case "$label" in
    facetta)
      measure facetta "$size" "$tool" render "$in/frame.####.png" "frame.####.png" --threads "$threads" ;;
    ffmpeg)
      measure ffmpeg "$size" ffmpeg -v error -threads "$threads" -start_number 1 \
        -i "$in/frame.%04d.png" -vf frei0r=facetta -pix_fmt rgba -threads "$threads" \
        -start_number 1 "frame.%04d.png" ;;
    magick)
      measure magick "$size" sh -c "ls '$in'/frame.*.png | MAGICK_THREAD_LIMIT=1 xargs -P $threads -I{} \
        sh -c 'convert \"\$1\" -raise 8 \"\$(basename \"\$1\")\"' _ {}" ;;
    oiiotool)
      measure oiiotool "$size" sh -c "ls '$in'/frame.*.png | xargs -P $threads -I{} \
        sh -c 'oiiotool --threads 1 \"\$1\" -o \"\$(basename \"\$1\")\"' _ {}" ;;
    single-1)
      measure single-1 "$size" "$tool" render "$in/frame.0001.png" single.png --threads 1 ;;
    single-all)
      measure single-all "$size" "$tool" render "$in/frame.0001.png" single.png --threads "$threads" ;;
  esac
}

[ -f "$work/small.png" ] || ffmpeg -v error -f lavfi -i testsrc=size=16x16 -frames:v 1 \
  -pix_fmt rgba -y "$work/small.png"

sizes=(1920x1080 3840x2160)
for size in "${sizes[@]}"; do
  echo "making $frames frames of $size in $work/in-$size" >&2
  make_sequence "$size"
done

cases=(facetta ffmpeg magick oiiotool)
for round in $(seq 1 "$rounds"); do
  echo "round $round of $rounds" >&2
  # The order turns each round, so that no case always runs on a cache the
  # one before it warmed.
  order=("${cases[@]:round % 4}" "${cases[@]:0:round % 4}")
  for size in "${sizes[@]}"; do
    for label in "${order[@]}"; do run_case "$label" "$size"; done
  done
  run_case single-1 3840x2160
  run_case single-all 3840x2160
  measure_start ffmpeg-version ffmpeg -version
  measure_start facetta-version "$tool" --version
  measure_start facetta-small "$tool" render small.png small-out.png
done

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
stat_of() { awk -v l="$1" -v s="$2" -v c="$3" '$1 == l && $2 == s {print $c}' "$times" | median; }

echo
echo "$(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $threads threads a case, medians of $rounds rounds, $frames frames a sequence"
echo
echo "| frames | program | wall s | CPU s | wall / ffmpeg | CPU / ffmpeg | output MB | size / ffmpeg |"
echo "|---|---|---:|---:|---:|---:|---:|---:|"
for size in "${sizes[@]}"; do
  ffWall=$(stat_of ffmpeg "$size" 3)
  ffCpu=$(stat_of ffmpeg "$size" 4)
  ffBytes=$(stat_of ffmpeg "$size" 5)
  for label in "${cases[@]}"; do
    wall=$(stat_of "$label" "$size" 3)
    cpu=$(stat_of "$label" "$size" 4)
    bytes=$(stat_of "$label" "$size" 5)
    awk -v s="$size" -v n="$frames" -v l="$label" -v w="$wall" -v c="$cpu" -v b="$bytes" \
      -v fw="$ffWall" -v fc="$ffCpu" -v fb="$ffBytes" 'BEGIN {
        printf "| %s x %d | %s | %.2f | %.2f | %.2f | %.2f | %.1f | %.2f |\n",
          s, n, l, w, c, w / fw, c / fc, b / 1e6, b / fb }'
  done
done
echo
one=$(stat_of single-1 3840x2160 3)
all=$(stat_of single-all 3840x2160 3)
# The frame's serial floor: its one inflate stream, which no reader can split.
floor=$("$build/facetta_png_inflate_floor" "$work/in-3840x2160/frame.0001.png")
awk -v one="$one" -v all="$all" -v t="$threads" -v floor="$floor" 'BEGIN {
  printf "| one 3840x2160 frame | 1 thread s | %d threads s | speed-up | inflate floor s | %d threads / floor |\n|---|---:|---:|---:|---:|---:|\n", t, t
  printf "| facetta render | %.2f | %.2f | %.2f | %.3f | %.1f |\n", one, all, one / all, floor, all / floor }'
echo
for size in "${sizes[@]}"; do
  awk -v s="$size" -v f="$(stat_of facetta "$size" 3)" -v o="$(stat_of oiiotool "$size" 3)" \
    -v ff="$(stat_of ffmpeg "$size" 3)" -v fb="$(stat_of facetta "$size" 5)" \
    -v ffb="$(stat_of ffmpeg "$size" 5)" 'BEGIN {
      printf "%s: facetta takes %.2f of ffmpeg'"'"'s wall time (goal 0.80 or less) with files %.2f of its size (goal 1.10 or less), and %.2f of the codec floor'"'"'s\n", s, f / ff, fb / ffb, f / o }'
done
awk -v one="$one" -v all="$all" 'BEGIN { printf "one 4K frame: %.2f times faster on all cores (goal 3 or more)\n", one / all }'
echo
ffStart=$(stat_of ffmpeg-version start 3)
echo "| the start of a run | median ms | / ffmpeg -version |"
echo "|---|---:|---:|"
for label in ffmpeg-version facetta-version facetta-small; do
  awk -v l="$label" -v s="$(stat_of "$label" start 3)" -v f="$ffStart" 'BEGIN {
    printf "| %s | %.1f | %.2f |\n", l, s * 1000, s / f }'
done
for label in facetta-version facetta-small; do
  awk -v l="$label" -v s="$(stat_of "$label" start 3)" -v f="$ffStart" 'BEGIN {
    printf "%s: %.2f of ffmpeg -version'"'"'s start (goal 0.20 or less)\n", l, s / f }'
done
