#!/usr/bin/env bash
# Instructions per pixel of the effect's two pixel functions, of the callback
# floor's two, and of the host's loop around them, counted by callgrind on a
# small frame on one thread. Counts stay put on a busy machine where times do
# not. Usage: bash bench/callgrind_per_pixel.sh [width height] (640 360).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${FACETTA_BUILD_DIR:-$root/build}"
width="${1:-640}"
height="${2:-360}"

command -v valgrind >/dev/null || bash "$root/scripts/install_deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target facetta_pixel_profile >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Inclusive instructions of every function, one run of the profile per mode.
profile() {
  valgrind --tool=callgrind --callgrind-out-file="$work/$1.out" \
    "$build/bench/facetta_pixel_profile" "$1" "$width" "$height" >/dev/null 2>"$work/$1.log" ||
    { cat "$work/$1.log" >&2; exit 1; }
  callgrind_annotate --inclusive=yes --threshold=100 "$work/$1.out" >"$work/$1.txt"
}

# The inclusive count of the function whose name starts with $2 in mode $1
# (its own clones, which callgrind lists apart, are inside it).
count() {
  awk -v name="$2" '
    { line = $0; sub(/^ *[0-9,]+ \([^)]*\) +/, "", line); sub(/^[^:]*:/, "", line) }
    index(line, name) == 1 && line !~ /\[clone/ { gsub(",", "", $1); if ($1 > best) best = $1 }
    END { print best + 0 }' "$work/$1.txt"
}

per_pixel() { awk -v n="$1" -v d="$2" 'BEGIN { printf "%.1f", n / d }'; }

for mode in render interior band floors; do profile "$mode"; done

pixels=$((width * height))
iterate="refhost::HostServices::IteratePixels("
scan="facetta::ScanOpaqueBounds("
shade="facetta::ShadeBevelPixel("

render_scan=$(count render "$scan")
render_shade=$(count render "$shade")
render_host=$(($(count render "$iterate") - render_scan - render_shade))
floor_compare=$(count floors FacettaFloorCompareAlpha)
floor_copy=$(count floors FacettaFloorCopyPixel)
floor_host=$(($(count floors "$iterate") - floor_compare - floor_copy))

echo "Instructions per pixel, callgrind, ${width}x${height}, one thread"
echo
echo "| pass | pixel function | host loop around it |"
echo "|---|---:|---:|"
echo "| bounds scan, realistic layer | $(per_pixel "$render_scan" "$pixels") | $(per_pixel "$render_host" $((2 * pixels))) |"
echo "| shading, realistic layer | $(per_pixel "$render_shade" "$pixels") | $(per_pixel "$render_host" $((2 * pixels))) |"
echo "| shading, all interior (thinnest band) | $(per_pixel "$(count interior "$shade")" "$pixels") | |"
echo "| shading, all band (widest band) | $(per_pixel "$(count band "$shade")" "$pixels") | |"
echo "| floor: compare callback | $(per_pixel "$floor_compare" "$pixels") | $(per_pixel "$floor_host" $((2 * pixels))) |"
echo "| floor: copy callback | $(per_pixel "$floor_copy" "$pixels") | $(per_pixel "$floor_host" $((2 * pixels))) |"
