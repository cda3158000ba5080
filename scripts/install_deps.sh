#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the sample job need,
# only those that are missing. Needs root (or sudo) when anything is missing.
set -euo pipefail

packages=(
  cmake g++ make ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libtbb-dev libopenimageio-dev openimageio-tools libcli11-dev nlohmann-json3-dev
  help2man bash-completion fonts-dejavu-core
  frei0r-plugins-dev ffmpeg melt imagemagick time
  libisal-dev libdeflate-dev zlib1g-dev libpng-dev libwebp-dev bc
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  clang clang-format libclang-rt-14-dev valgrind git
  libcpp-httplib-dev chromium chromium-driver python3-selenium python3-pil
  slurm-wlm munge iproute2 util-linux jq
)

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
