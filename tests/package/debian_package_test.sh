#!/usr/bin/env bash
# The Debian package as a user gets it: made by cpack from this build,
# unpacked into a throw-away root with dpkg -x (nothing installed on the
# machine), its Depends read, its files where Debian looks for them, and the
# logo rendered by the unpacked tool and by the unpacked frei0r filter in
# ffmpeg, each found from where it lies, against the build's own tool.
# Usage: debian_package_test.sh BUILD_DIR TOOL LOGO FFMPEG
set -uo pipefail
build=$1
tool=$2
logo=$3
ffmpeg=$4
for program in cpack dpkg-deb dpkg-shlibdeps; do
  command -v "$program" >/dev/null ||
    { echo "SKIPPED: $program is not installed (scripts/install_deps.sh package)"; exit 0; }
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# shellcheck source=tests/support/checks.sh
source "$(dirname "$0")/../support/checks.sh"

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/package" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log"
  echo "FAILED: cpack -G DEB"
  exit 1
fi
deb=$(find "$scratch/package" -maxdepth 1 -name 'facetta_*.deb' | head -n 1)
[[ -n $deb ]] || { echo "FAILED: cpack made no facetta_*.deb"; exit 1; }

# The libraries the installed files link, from their packages.
depends=$(dpkg-deb -f "$deb" Depends)
for library in libopenimageio libtbb libisal libdeflate libwebp libstdc++6 libc6; do
  [[ $depends == *"$library"* ]] || fail "Depends lacks $library: $depends"
done

root=$scratch/root
dpkg -x "$deb" "$root"
frei0r=$root/usr/lib/frei0r-1/facetta.so
for file in usr/bin/facetta usr/lib/frei0r-1/facetta.so usr/share/man/man1/facetta.1 \
  usr/share/bash-completion/completions/facetta usr/share/facetta/melt/hd_1080p_25; do
  [[ -f $root/$file ]] || fail "the package does not install /$file"
done
plugin=$(find "$root/usr/lib" -path '*/facetta/Facetta.so' | head -n 1)
[[ -n $plugin ]] || fail "the package does not install the plug-in Facetta.so"
# Only the package's own files: no build-tree path may be baked in.
unset FACETTA_PLUGIN
if ! "$root/usr/bin/facetta" info >"$scratch/info.txt" 2>&1; then
  fail "the unpacked tool's info failed: $(cat "$scratch/info.txt")"
elif ! grep -qF "Plug-in: $plugin" "$scratch/info.txt"; then
  fail "the unpacked tool did not load the unpacked plug-in: $(cat "$scratch/info.txt")"
fi

"$tool" render -q "$logo" "$scratch/want.png" || fail "the build's tool failed on $logo"
if "$root/usr/bin/facetta" render -q "$logo" "$scratch/tool.png" 2>"$scratch/tool.log"; then
  cmp -s "$scratch/want.png" "$scratch/tool.png" ||
    fail "the unpacked tool's render differs from the build's"
else
  fail "the unpacked tool failed on $logo: $(cat "$scratch/tool.log")"
fi

if [[ -z $ffmpeg || ! -x $ffmpeg ]]; then
  echo "ffmpeg is not installed: the unpacked frei0r filter is not run"
else
  # Decoded by ffmpeg both, so only the pixels are compared.
  rgba() { "$ffmpeg" -nostdin -v error -i "$1" -f rawvideo -pix_fmt rgba -; }
  if FREI0R_PATH=$(dirname "$frei0r") "$ffmpeg" -nostdin -v error -y -i "$logo" \
    -vf frei0r=facetta -pix_fmt rgba -frames:v 1 -update 1 "$scratch/ffmpeg.png" \
    2>"$scratch/ffmpeg.log"; then
    cmp -s <(rgba "$scratch/want.png") <(rgba "$scratch/ffmpeg.png") ||
      fail "the unpacked frei0r filter's pixels in ffmpeg differ from the tool's"
  else
    fail "ffmpeg with the unpacked frei0r filter failed: $(cat "$scratch/ffmpeg.log")"
  fi
fi

finish "package check(s)" "the package installs and renders"
