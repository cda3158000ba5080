#!/usr/bin/env bash
# Peak resident memory of `facetta render` with /usr/bin/time -v: a PNG
# whose header declares 30000 x 30000 but holds no pixels, an opaque
# 8192 x 8192 frame (256 MiB as RGBA), and a sequence of eight such frames
# on 1 and 8 threads and by default. Prints a table in the README's form.
# Builds Release in build/ (or $FACETTA_BUILD_DIR); frames go to a scratch
# folder (or $FACETTA_BENCH_DIR), removed at the end.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${FACETTA_BUILD_DIR:-$root/build}"

bash "$root/scripts/install_deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target facetta >/dev/null
tool="$build/facetta"

work="${FACETTA_BENCH_DIR:-$(mktemp -d)}"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
cd "$work"

# A 69-byte PNG: signature, a header declaring 30000 x 30000 RGBA, an empty
# IDAT and IEND.
python3 - <<'PY'
import struct, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
header = struct.pack(">IIBBBBB", 30000, 30000, 8, 6, 0, 0, 0)
open("declared.png", "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", b"") + chunk(b"IEND", b""))
PY
oiiotool --pattern fill:topleft=0.1,0.2,0.3,1:topright=0.9,0.5,0.1,1:bottomleft=0.3,0.8,0.6,1:bottomright=0.7,0.1,0.9,1 \
  8192x8192 4 -d uint8 -o frame.1.png
for i in 2 3 4 5 6 7 8; do cp frame.1.png "frame.$i.png"; done

peak() {  # prints "exit MiB" for the command
  local code=0
  /usr/bin/time -v -o time.log "$@" >/dev/null 2>&1 || code=$?
  local kib
  kib=$(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' time.log)
  echo "$code $((kib / 1024))"
}

echo "| run | exit | peak resident MiB |"
echo "|---|---:|---:|"
row() {
  local label=$1
  shift
  read -r code mib < <(peak "$@")
  echo "| $label | $code | $mib |"
}
row "69-byte PNG declaring 30000 x 30000" "$tool" render declared.png out.png
row "one opaque 8192 x 8192 PNG" "$tool" render frame.1.png out.png
row "8 frames of 8192 x 8192, --threads 1" "$tool" render 'frame.#.png' 'out.#.png' --threads 1
row "8 frames of 8192 x 8192, --threads 8" "$tool" render 'frame.#.png' 'out.#.png' --threads 8
row "8 frames of 8192 x 8192, --threads 8 --memory 1G" "$tool" render 'frame.#.png' 'out.#.png' --threads 8 --memory 1G
row "8 frames of 8192 x 8192, default threads ($(nproc))" "$tool" render 'frame.#.png' 'out.#.png'
