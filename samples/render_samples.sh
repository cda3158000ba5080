#!/usr/bin/env bash
# Renders the bundled sample frames with the plug-in's defaults and with a
# second light angle, lays originals and renders out on a before/after sheet
# (over a checkerboard, so alpha shows) and says where everything is.
#
# Usage: samples/render_samples.sh [OUT_FOLDER]   (default: out/ in the repository)
# FACETTA_BUILD_DIR names the build folder to use or make (default: build/).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${FACETTA_BUILD_DIR:-$root/build}
out=${1:-$root/out}
second_angle=135

"$root/scripts/install_deps.sh"
if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target Facetta facetta facetta_contact_sheet >/dev/null

mkdir -p "$out/default" "$out/angle-$second_angle"
sheet=(--column original --column "plug-in defaults" --column "light angle $second_angle degrees")
for sample in "$root"/samples/*.png; do
  name=$(basename "$sample")
  "$build/facetta" render "$sample" "$out/default/$name"
  "$build/facetta" render "$sample" "$out/angle-$second_angle/$name" --light-angle "$second_angle"
  sheet+=(--row "${name%.png}" "$sample" "$out/default/$name" "$out/angle-$second_angle/$name")
done
"$build/facetta_contact_sheet" "$out/before-after.png" "${sheet[@]}"

echo "Samples:            $root/samples/*.png"
echo "Plug-in defaults:   $out/default/"
echo "Light angle $second_angle:   $out/angle-$second_angle/"
echo "Before/after sheet: $out/before-after.png"
echo "  one row per sample, labelled with its name; columns labelled original, plug-in defaults"
echo "  and light angle $second_angle degrees; over a checkerboard"
