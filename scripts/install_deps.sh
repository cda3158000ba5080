#!/usr/bin/env bash
# Installs the Debian packages a group of jobs needs, only those that are
# missing. Needs root (or sudo) when anything is missing.
#
# Usage: scripts/install_deps.sh [GROUP...]   (default: every group)
#   build    building the plug-in, the tool and the frei0r filter, and the
#            main job (samples/render_samples.sh)
#   package  cpack -G DEB, on top of build
#   test     what the tests, the hardening passes and the benchmarks add:
#            test frameworks, the real hosts (ffmpeg, melt, GStreamer),
#            Chromium, Slurm, sanitizer runtimes, the tools that check files
set -euo pipefail

build=(
  cmake g++ make pkg-config
  libtbb-dev libopenimageio-dev libcli11-dev nlohmann-json3-dev libcpp-httplib-dev
  libisal-dev libdeflate-dev zlib1g-dev libwebp-dev frei0r-plugins-dev fonts-dejavu-core
  python3-dev python3-pybind11 python3-numpy
)
package=(dpkg-dev file)
test=(
  ninja-build libgtest-dev libgmock-dev libbenchmark-dev libpng-dev
  openimageio-tools ffmpeg melt imagemagick time bc jq groff-base bash-completion
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  clang clang-format libclang-rt-14-dev valgrind git
  chromium chromium-driver python3-selenium python3-pil python3-pytest python3-openimageio
  slurm-wlm munge iproute2 util-linux
)

groups=("$@")
[ ${#groups[@]} -gt 0 ] || groups=(build package test)
packages=()
for group in "${groups[@]}"; do
  case $group in
    build) packages+=("${build[@]}") ;;
    package) packages+=("${build[@]}" "${package[@]}") ;;
    test) packages+=("${test[@]}" "${package[@]}") ;;
    *)
      echo "install_deps.sh: $group: not a group; use build, package or test" >&2
      exit 2
      ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}" >&2
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
