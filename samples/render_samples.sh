#!/usr/bin/env bash
# Renders the bundled sample frames with the plug-in's defaults and with a
# second light angle, lays originals and renders out on a before/after sheet
# (over a checkerboard, so alpha shows) and says where everything is. It
# installs only what building needs (scripts/install_deps.sh build), builds
# without the tests, and tells each step as it goes with the time it took.
#
# Usage: samples/render_samples.sh [OUT_FOLDER]   (default: out/ in the repository)
# FACETTA_BUILD_DIR names the build folder to use or make (default: build/).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${FACETTA_BUILD_DIR:-$root/build}
out=${1:-$root/out}
second_angle=135
steps=5
step=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# "[n/5] what ..." before a step, its time after it.
microseconds() { echo "${EPOCHREALTIME/[.,]/}"; }
begin() {
  step=$((step + 1))
  started=$(microseconds)
  printf '[%d/%d] %s ...' "$step" "$steps" "$1"
}
end() {
  local tenths=$((($(microseconds) - started) / 100000))
  printf ' %s%d.%d s\n' "${1:+$1, }" $((tenths / 10)) $((tenths % 10))
}
# A step's own output only when it fails.
failed() {
  printf ' failed:\n' >&2
  tail -n 40 "$log" >&2
  exit 1
}

begin "Installing what building needs"
"$root/scripts/install_deps.sh" build >"$log" 2>&1 || failed
end

begin "Configuring $build"
if [[ ! -f $build/CMakeCache.txt ]]; then
  # The tests are not built here, so their packages are not needed.
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >"$log" 2>&1 || failed
  end
else
  end "already configured"
fi

# The build tells its progress as make does ("[ 42%]"): redrawn in place on a
# terminal, every tenth elsewhere.
building="Building the plug-in, the tool and the sheet's program"
begin "$building"
shown=-10
while IFS= read -r line; do
  printf '%s\n' "$line" >>"$log"
  [[ $line =~ ^\[\ *([0-9]+)%\] ]] || continue
  percent=${BASH_REMATCH[1]}
  if [[ -t 1 ]]; then
    printf '\r[%d/%d] %s ... %3d%%' "$step" "$steps" "$building" "$percent"
  elif ((percent >= shown + 10)); then
    printf ' %d%%' "$percent"
    shown=$percent
  fi
done < <(cmake --build "$build" -j"$(nproc)" --target Facetta facetta facetta_contact_sheet 2>&1 ||
  echo "BUILD FAILED")
grep -q "^BUILD FAILED$" "$log" && failed
end

# The bundled frames by name, so that anything else in samples/ (a render
# from the preview, a file of one's own) stays off the sheet.
bundled=(logo.png opaque.png soft-edges.png transparent.png)
samples=("${bundled[@]/#/$root/samples/}")
begin "Rendering ${#samples[@]} samples with the defaults and at $second_angle degrees"
mkdir -p "$out/default" "$out/angle-$second_angle"
sheet=(--column original --column "plug-in defaults" --column "light angle $second_angle degrees")
for sample in "${samples[@]}"; do
  name=$(basename "$sample")
  "$build/facetta" render -q "$sample" "$out/default/$name" 2>"$log" || failed
  "$build/facetta" render -q "$sample" "$out/angle-$second_angle/$name" \
    --light-angle "$second_angle" 2>"$log" || failed
  sheet+=(--row "${name%.png}" "$sample" "$out/default/$name" "$out/angle-$second_angle/$name")
done
end

begin "Laying out the before/after sheet"
"$build/facetta_contact_sheet" "$out/before-after.png" "${sheet[@]}" >"$log" 2>&1 || failed
end

echo
echo "Samples:            $root/samples/ (${bundled[*]})"
echo "Plug-in defaults:   $out/default/"
echo "Light angle $second_angle:   $out/angle-$second_angle/"
echo "Before/after sheet: $out/before-after.png"
echo "  one row per sample, labelled with its name; columns labelled original, plug-in defaults"
echo "  and light angle $second_angle degrees; over a checkerboard"
