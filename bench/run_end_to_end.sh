#!/usr/bin/env bash
# The tool as a user runs it, against the programs a user would otherwise
# run, on the kinds of content users bring, each a sequence of frames that
# change a little every frame:
#   shape-1080, shape-4k  an opaque rounded shape with gradients and grain
#                         inside a transparent border (RGBA PNG)
#   gradient-1080, -4k    a smooth gradient, opaque RGBA PNG, no grain
#   grain-4k              film grain: noise over the whole frame (RGBA PNG)
#   photo-4k              a photograph-like frame: blurred noise and a
#                         gradient, opaque RGB PNG (3 channels)
#   logo-4k               a small logo, a rounded rectangle and a circle, in
#                         a transparent 3840x2160 frame (RGBA PNG)
#   png16-1080            the shape at 16 bits a channel (RGBA PNG)
#   exr-4k                the shape as half-float EXR, zip, into EXR
#   jpeg-1080             the photograph-like frame as JPEG, into PNG
# each rendered by
#   facetta    facetta render of the sequence
#   ffmpeg     ffmpeg with our frei0r filter (frei0r=facetta) to PNG, in the
#              input's channels and depth (the filter itself works at 8
#              bits); n/a for EXR, which the frei0r path does not take
#   magick     ImageMagick's convert -raise over the frames in parallel
#              (n/a for EXR where its build has no EXR support)
#   oiiotool   oiiotool reading and writing the frames in parallel: what
#              decoding and encoding alone cost through the libraries
#              (libpng and zlib, libjpeg, OpenEXR), the codec floor
# all on the same number of threads, interleaved round by round so that a
# busy machine slows them alike. For each: wall and CPU (user + system)
# time, output size and peak resident memory (/usr/bin/time's %M: the
# largest single process, so for the parallel runs that of one frame's
# process, with up to a thread count of them running at a time), against
# ffmpeg's and against oiiotool's.
#
# For the 8-bit PNG kinds the floor of a frame is measured too, each step on
# one thread with nothing else done (facetta_frame_floor): its rows decoded
# (the one inflate stream, which no reader can split, and the unfiltering),
# the effect rendered by a host in memory, and the result deflated at the
# default level; the sequence's CPU time a frame and its wall time are shown
# against it (the wall floor: a frame's floor times the frames, over the
# threads).
# Then one 4K PNG frame and one 4K EXR frame on one thread and on all (the
# EXR frame also by its own time in --progress json, without the process's
# start and the image library's load), and the start of a run
# (facetta --version and a render of a 16x16 PNG) against ffmpeg -version's.
#
#   bash bench/run_end_to_end.sh            # 5 rounds, about 7 minutes on 15 cores
#   FACETTA_E2E_FRAMES=10 FACETTA_E2E_ROUNDS=3 FACETTA_E2E_THREADS=8 bash bench/run_end_to_end.sh
#   FACETTA_E2E_KINDS="shape-4k exr-4k" bash bench/run_end_to_end.sh   # some kinds only
#
# FACETTA_E2E_FRAMES sets the frames of every kind; without it the two
# shape kinds have 30 and the others 10, to keep a default run under ten
# minutes. Builds Release in build/ (or $FACETTA_BUILD_DIR); the frames and
# outputs go to $FACETTA_E2E_DIR (default: bench-e2e in the build folder),
# about 1 GB of frames at the default counts, and one case's outputs at a time.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${FACETTA_BUILD_DIR:-$root/build}"
all_frames="${FACETTA_E2E_FRAMES:-}"
rounds="${FACETTA_E2E_ROUNDS:-5}"
threads="${FACETTA_E2E_THREADS:-$(nproc)}"
work="${FACETTA_E2E_DIR:-$build/bench-e2e}"

bash "$root/scripts/install_deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target facetta facetta_frei0r facetta_imageio_oiio \
  facetta_frame_floor >/dev/null
tool="$build/facetta"
export FREI0R_PATH="$build/frei0r"
unset FACETTA_PLUGIN

mkdir -p "$work"
times="$work/times.txt"
: >"$times"

default_kinds="shape-1080 shape-4k gradient-1080 gradient-4k grain-4k photo-4k logo-4k png16-1080 exr-4k jpeg-1080"
read -r -a kinds <<<"${FACETTA_E2E_KINDS:-$default_kinds}"

size_of() { case "$1" in *-1080) echo 1920x1080 ;; *) echo 3840x2160 ;; esac; }
ext_of() { case "$1" in exr-*) echo exr ;; jpeg-*) echo jpg ;; *) echo png ;; esac; }
out_ext_of() { case "$1" in exr-*) echo exr ;; *) echo png ;; esac; }
frames_of() {
  if [ -n "$all_frames" ]; then echo "$all_frames"; else
    case "$1" in shape-*) echo 30 ;; *) echo 10 ;; esac
  fi
}
# The pixel format ffmpeg writes: the input's channels and depth.
ffmpeg_format_of() { case "$1" in photo-* | jpeg-*) echo rgb24 ;; png16-*) echo rgba64be ;; *) echo rgba ;; esac; }
magick_reads_exr() { convert -list format 2>/dev/null | grep -q '^ *EXR'; }
cases_of() {
  case "$1" in
    exr-*) if magick_reads_exr; then echo facetta magick oiiotool; else echo facetta oiiotool; fi ;;
    *) echo facetta ffmpeg magick oiiotool ;;
  esac
}

# Writes frame N of a kind with oiiotool, $shift moving its colours a little
# every frame.
make_frame() {
  local kind="$1" f="$2" folder="$3" size="$4" out
  out="$folder/frame.$(printf %04d "$f").$(ext_of "$kind")"
  local shift corners
  shift=$(echo "scale=3; $f / 100" | bc)
  corners="topleft=0.85,0.4,$shift:topright=0.3,0.5,0.9:bottomleft=0.2,0.7,0.4:bottomright=0.9,0.8,0.3"
  local shape=(--pattern "fill:$corners" "$size" 3
    --pattern "noise:type=gaussian:mean=0:stddev=0.02:seed=$f" "$size" 3 --add
    "$folder/hard-mask.png" --ch "0,0,0" --mul
    "$folder/soft-mask.png" --chappend --chnames "R,G,B,A")
  case "$kind" in
    shape-*) oiiotool --threads 1 "${shape[@]}" -d uint8 -o "$out" ;;
    png16-*) oiiotool --threads 1 "${shape[@]}" -d uint16 -o "$out" ;;
    exr-*) oiiotool --threads 1 "${shape[@]}" -d half --compression zip -o "$out" ;;
    gradient-*)
      oiiotool --threads 1 --pattern "fill:$corners" "$size" 3 \
        --pattern constant:color=1 "$size" 1 --chappend --chnames R,G,B,A -d uint8 -o "$out" ;;
    grain-*)
      oiiotool --threads 1 --pattern constant:color=0.45,0.42,0.38 "$size" 3 \
        --pattern "noise:type=gaussian:mean=0:stddev=0.08:seed=$f" "$size" 3 --add \
        --pattern constant:color=1 "$size" 1 --chappend --chnames R,G,B,A -d uint8 -o "$out" ;;
    photo-* | jpeg-*)
      oiiotool --threads 1 "$folder/photo-base.exr" \
        --pattern "noise:type=gaussian:mean=0:stddev=0.015:seed=$f" "$size" 3 --add \
        --pattern "fill:$corners" "$size" 3 --mulc 0.15 --add -d uint8 -o "$out" ;;
    logo-*)
      local width="${size%x*}" height="${size#*x}"
      local x=$((width / 2 - 240 + f * 4)) y=$((height / 2 - 150))
      convert -size "$size" xc:none \
        -fill '#2a5db0' -draw "roundrectangle $x,$y $((x + 480)),$((y + 300)) 40,40" \
        -fill '#f2a33a' -draw "circle $((x + 240)),$((y + 150)) $((x + 340)),$((y + 150))" \
        -depth 8 "PNG32:$out" ;;
  esac
}

# The frames of a kind, once for a frame count. The shape's colour is zero
# wherever its alpha is, as renders leave their transparent areas.
make_sequence() {
  local kind="$1" folder="$work/in-$1" size frames
  size=$(size_of "$kind")
  frames=$(frames_of "$kind")
  local width="${size%x*}" height="${size#*x}"
  [ -f "$folder/.complete-$frames" ] && return
  echo "making $frames frames of $kind ($size) in $folder" >&2
  rm -rf "$folder"
  mkdir -p "$folder"
  local inset=$((width / 10)) radius=$((width / 24))
  convert -size "$size" xc:black -fill white \
    -draw "roundrectangle $inset,$inset $((width - inset)),$((height - inset)) $radius,$radius" \
    -blur 0x1.5 -depth 8 "$folder/soft-mask.png"
  convert "$folder/soft-mask.png" -threshold 0 -depth 8 "$folder/hard-mask.png"
  # A photograph's shapes and shades: noise at an eighth of the size,
  # blurred and enlarged.
  case "$kind" in photo-* | jpeg-*)
    oiiotool --pattern noise:type=uniform:min=0.1:max=0.9:seed=7 \
      "$((width / 8))x$((height / 8))" 3 --blur 5x5 --resize "$size" -d half \
      -o "$folder/photo-base.exr" ;;
  esac
  export -f make_frame ext_of
  seq 1 "$frames" | xargs -P "$threads" -I{} bash -c 'make_frame "$@"' _ "$kind" {} "$folder" "$size"
  rm -f "$folder"/*-mask.png "$folder/photo-base.exr"
  touch "$folder/.complete-$frames"
}

# The start of a run: 11 runs of a command, each timed to the microsecond
# (the start takes milliseconds, below /usr/bin/time's resolution),
# appending "label start wall 0 0 0" for each.
measure_start() {
  local label="$1"
  shift
  for _ in $(seq 1 11); do
    local begin end
    begin=$(date +%s%N)
    (cd "$work" && "$@" >/dev/null 2>&1)
    end=$(date +%s%N)
    echo "$label start $(echo "scale=6; ($end - $begin) / 1000000000" | bc) 0 0 0" >>"$times"
  done
}

# Runs one case into a fresh output folder, appending
# "label kind wall cpu bytes peak-kB".
measure() {
  local label="$1" kind="$2" out="$work/out-$1-$2"
  shift 2
  rm -rf "$out"
  mkdir -p "$out"
  local timing="$work/timing.txt"
  (cd "$out" && /usr/bin/time -f "%e %U %S %M" -o "$timing" "$@" >/dev/null 2>"$work/last-error.txt") || {
    echo "$label on $kind failed:" >&2
    cat "$work/last-error.txt" >&2
    exit 1
  }
  local bytes
  bytes=$(find "$out" -type f -printf '%s\n' | awk '{s += $1} END {print s + 0}')
  read -r wall user system peak <"$timing"
  echo "$label $kind $wall $(echo "$user + $system" | bc) $bytes $peak" >>"$times"
  if [ "$label" = facetta ] && [[ "$kind" == png16-* ]]; then
    # ffmpeg's frei0r path keeps 8 of a 16-bit file's bits; its PNG encoder
    # at its defaults on the tool's own pixels is the same content's size.
    mkdir -p "$out/same"
    ffmpeg -v error -start_number 1 -i "$out/frame.%04d.png" -pix_fmt rgba64be \
      -start_number 1 "$out/same/frame.%04d.png"
    echo "ffmpeg-same-pixels $kind 0 0 $(find "$out/same" -type f -printf '%s\n' |
      awk '{s += $1} END {print s + 0}') 0" >>"$times"
  fi
  rm -rf "$out"
}

# One frame's own time, from its --progress json line: its render without the
# process's start and the image library's load, "label kind seconds 0 0 0".
measure_frame() {
  local label="$1" kind="$2" ms
  shift 2
  ms=$(cd "$work" && "$@" --progress json 2>/dev/null |
    sed -n 's/.*"type":"frame".*"milliseconds":\([0-9.]*\).*/\1/p' | head -1)
  echo "$label $kind $(echo "scale=6; $ms / 1000" | bc) 0 0 0" >>"$times"
  rm -f "$work/single.exr"
}

# The floor of the kind's first frame, "floor kind decode effect encode sum"
# in seconds; none for a kind the floor does not take (16-bit).
measure_floor() {
  local kind="$1" first="$work/in-$1/frame.0001.png" floor
  floor=$("$build/facetta_frame_floor" "$first" 2>/dev/null) || return 0
  echo "floor $kind $floor" >>"$times"
}

run_case() {
  local label="$1" kind="$2" in="$work/in-$2" ext out_ext
  ext=$(ext_of "$kind")
  out_ext=$(out_ext_of "$kind")
  case "$label" in
    facetta)
      measure facetta "$kind" "$tool" render "$in/frame.####.$ext" "frame.####.$out_ext" \
        --threads "$threads" ;;
    ffmpeg)
      measure ffmpeg "$kind" ffmpeg -v error -threads "$threads" -start_number 1 \
        -i "$in/frame.%04d.$ext" -vf frei0r=facetta -pix_fmt "$(ffmpeg_format_of "$kind")" \
        -threads "$threads" -start_number 1 "frame.%04d.$out_ext" ;;
    magick)
      measure magick "$kind" sh -c "ls '$in'/frame.*.$ext | MAGICK_THREAD_LIMIT=1 xargs -P $threads -I{} \
        sh -c 'f=\$(basename \"\$1\"); convert \"\$1\" -raise 8 \"\${f%.*}.$out_ext\"' _ {}" ;;
    oiiotool)
      measure oiiotool "$kind" sh -c "ls '$in'/frame.*.$ext | xargs -P $threads -I{} \
        sh -c 'f=\$(basename \"\$1\"); oiiotool --threads 1 \"\$1\" -o \"\${f%.*}.$out_ext\"' _ {}" ;;
    single-1)
      measure single-1 "$kind" "$tool" render "$in/frame.0001.png" single.png --threads 1 ;;
    single-all)
      measure single-all "$kind" "$tool" render "$in/frame.0001.png" single.png --threads "$threads" ;;
    exr-1 | exr-all)
      local n=1
      [ "$label" = exr-all ] && n="$threads"
      measure "$label" "$kind" "$tool" render "$in/frame.0001.exr" single.exr --threads "$n"
      measure_frame "frame-$label" "$kind" "$tool" render "$in/frame.0001.exr" single.exr --threads "$n" ;;
  esac
}

[ -f "$work/small.png" ] || ffmpeg -v error -f lavfi -i testsrc=size=16x16 -frames:v 1 \
  -pix_fmt rgba -y "$work/small.png"

# The one-frame cases read the first frames of these two.
for kind in "${kinds[@]}" shape-4k exr-4k; do make_sequence "$kind"; done

for round in $(seq 1 "$rounds"); do
  echo "round $round of $rounds" >&2
  for kind in "${kinds[@]}"; do
    read -r -a cases <<<"$(cases_of "$kind")"
    # The order turns each round, so that no case always runs on a cache the
    # one before it warmed.
    turn=$((round % ${#cases[@]}))
    for label in "${cases[@]:turn}" "${cases[@]:0:turn}"; do run_case "$label" "$kind"; done
    [ "$(ext_of "$kind")" = png ] && measure_floor "$kind"
  done
  run_case single-1 shape-4k
  run_case single-all shape-4k
  run_case exr-1 exr-4k
  run_case exr-all exr-4k
  measure_start ffmpeg-version ffmpeg -version
  measure_start facetta-version "$tool" --version
  measure_start facetta-small "$tool" render small.png small-out.png
done

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
stat_of() { awk -v l="$1" -v s="$2" -v c="$3" '$1 == l && $2 == s {print $c}' "$times" | median; }

echo
echo "$(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $threads threads a case, medians of $rounds rounds"
echo
echo "| kind | frames | program | wall s | CPU s | output MB | peak MB | wall / ffmpeg | CPU / ffmpeg | size / ffmpeg | wall / oiiotool | CPU / oiiotool |"
echo "|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
for kind in "${kinds[@]}"; do
  read -r -a cases <<<"$(cases_of "$kind")"
  ff=n/a
  [[ " ${cases[*]} " == *" ffmpeg "* ]] && ff=yes
  ffWall=$(stat_of ffmpeg "$kind" 3)
  ffCpu=$(stat_of ffmpeg "$kind" 4)
  ffBytes=$(stat_of ffmpeg "$kind" 5)
  oiWall=$(stat_of oiiotool "$kind" 3)
  oiCpu=$(stat_of oiiotool "$kind" 4)
  rows=(facetta ffmpeg magick oiiotool)
  for label in "${rows[@]}"; do
    if [[ " ${cases[*]} " != *" $label "* ]]; then
      echo "| $kind | $(size_of "$kind") x $(frames_of "$kind") | $label | n/a | n/a | n/a | n/a | n/a | n/a | n/a | n/a | n/a |"
      continue
    fi
    awk -v k="$kind" -v s="$(size_of "$kind")" -v n="$(frames_of "$kind")" -v l="$label" \
      -v w="$(stat_of "$label" "$kind" 3)" -v c="$(stat_of "$label" "$kind" 4)" \
      -v b="$(stat_of "$label" "$kind" 5)" -v m="$(stat_of "$label" "$kind" 6)" \
      -v ff="$ff" -v fw="$ffWall" -v fc="$ffCpu" -v fb="$ffBytes" -v ow="$oiWall" -v oc="$oiCpu" 'BEGIN {
        if (ff == "yes") rf = sprintf("%.2f | %.2f | %.2f", w / fw, c / fc, b / fb)
        else rf = "n/a | n/a | n/a"
        printf "| %s | %s x %d | %s | %.2f | %.2f | %.1f | %.0f | %s | %.2f | %.2f |\n",
          k, s, n, l, w, c, b / 1e6, m / 1024, rf, w / ow, c / oc }'
  done
done
echo
echo "| PNG kind | decode ms | effect ms | encode ms | floor ms | facetta CPU ms a frame | / floor | facetta wall s | wall floor s | / floor |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
for kind in "${kinds[@]}"; do
  [ "$(ext_of "$kind")" = png ] || continue
  if ! grep -q "^floor $kind " "$times"; then
    echo "| $kind | n/a | n/a | n/a | n/a | n/a | n/a | n/a | n/a | n/a |"
    continue
  fi
  awk -v k="$kind" -v d="$(stat_of floor "$kind" 3)" -v e="$(stat_of floor "$kind" 4)" \
    -v x="$(stat_of floor "$kind" 5)" -v f="$(stat_of floor "$kind" 6)" \
    -v c="$(stat_of facetta "$kind" 4)" -v w="$(stat_of facetta "$kind" 3)" \
    -v n="$(frames_of "$kind")" -v t="$threads" 'BEGIN {
      printf "| %s | %.1f | %.1f | %.1f | %.1f | %.0f | %.2f | %.2f | %.2f | %.2f |\n",
        k, d * 1000, e * 1000, x * 1000, f * 1000, c / n * 1000, c / n / f, w, f * n / t, w / (f * n / t) }'
done
echo
one=$(stat_of single-1 shape-4k 3)
all=$(stat_of single-all shape-4k 3)
floor=$(stat_of floor shape-4k 3)
if [ -n "$one" ]; then
  awk -v one="$one" -v all="$all" -v t="$threads" -v floor="$floor" 'BEGIN {
    printf "| one 3840x2160 shape frame | 1 thread s | %d threads s | speed-up | decode floor s | %d threads / floor |\n|---|---:|---:|---:|---:|---:|\n", t, t
    # The floor is measured only where the 4K shape kind runs.
    f = floor > 0 ? sprintf("%.3f | %.1f", floor, all / floor) : "n/a | n/a"
    printf "| facetta render | %.2f | %.2f | %.2f | %s |\n", one, all, one / all, f }'
fi
echo
exrOne=$(stat_of exr-1 exr-4k 3)
exrAll=$(stat_of exr-all exr-4k 3)
frameOne=$(stat_of frame-exr-1 exr-4k 3)
frameAll=$(stat_of frame-exr-all exr-4k 3)
awk -v one="$exrOne" -v all="$exrAll" -v fone="$frameOne" -v fall="$frameAll" -v t="$threads" 'BEGIN {
  printf "| one 3840x2160 half-float EXR frame | 1 thread s | %d threads s | speed-up |\n|---|---:|---:|---:|\n", t
  printf "| the process (start, image library loaded, frame) | %.2f | %.2f | %.2f |\n", one, all, one / all
  printf "| the frame (its --progress json time) | %.3f | %.3f | %.2f |\n", fone, fall, fone / fall }'
echo
for kind in "${kinds[@]}"; do
  read -r -a cases <<<"$(cases_of "$kind")"
  awk -v k="$kind" -v f="$(stat_of facetta "$kind" 3)" -v o="$(stat_of oiiotool "$kind" 3)" \
    -v ff="$(stat_of ffmpeg "$kind" 3)" -v fb="$(stat_of facetta "$kind" 5)" \
    -v ffb="$(stat_of ffmpeg "$kind" 5)" -v has="${cases[1]}" 'BEGIN {
      if (has == "ffmpeg")
        printf "%s: facetta takes %.2f of ffmpeg'"'"'s wall time (goal 0.60 or less) with files %.2f of its size (goal 1.05 or less), and %.2f of the codec floor'"'"'s\n", k, f / ff, fb / ffb, f / o
      else
        printf "%s: facetta takes %.2f of oiiotool'"'"'s wall time (goal 0.80 or less; no ffmpeg path)\n", k, f / o }'
done
for kind in "${kinds[@]}"; do
  [[ "$kind" == png16-* ]] || continue
  awk -v k="$kind" -v fb="$(stat_of facetta "$kind" 5)" -v sb="$(stat_of ffmpeg-same-pixels "$kind" 5)" 'BEGIN {
    printf "%s: facetta'"'"'s files are %.2f of ffmpeg'"'"'s PNG encoder'"'"'s on the same 16-bit pixels (goal 1.05 or less)\n", k, fb / sb }'
done
for kind in "${kinds[@]}"; do
  case "$kind" in shape-1080 | shape-4k) ;; *) continue ;; esac
  grep -q "^floor $kind " "$times" || continue
  awk -v k="$kind" -v f="$(stat_of floor "$kind" 6)" -v c="$(stat_of facetta "$kind" 4)" \
    -v w="$(stat_of facetta "$kind" 3)" -v n="$(frames_of "$kind")" -v t="$threads" 'BEGIN {
      printf "%s x %d: wall time %.2f of the wall floor (goal 1.5 or less), CPU a frame %.2f of the floor'"'"'s (goal 1.3 or less)\n",
        k, n, w / (f * n / t), c / n / f }'
done
if [ -n "$one" ]; then
  awk -v one="$one" -v all="$all" 'BEGIN { printf "one 4K frame: %.2f times faster on all cores (goal 3 or more)\n", one / all }'
fi
awk -v one="$frameOne" -v all="$frameAll" -v pone="$exrOne" -v pall="$exrAll" 'BEGIN {
  printf "one 4K EXR frame: %.2f times faster on all cores (goal 3 or more); the whole process %.2f\n", one / all, pone / pall }'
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
