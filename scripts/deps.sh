#!/usr/bin/env bash
# Installs every Debian package the build, the programs and the tests need.
# One list, used by run.sh and test.sh. Packages already present are skipped.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  qtbase5-dev qtbase5-dev-tools libqt5opengl5-dev qttools5-dev qttools5-dev-tools
  libqwt-qt5-dev
  libgl-dev libglu1-mesa-dev libgl1-mesa-dri mesa-utils libx11-dev libxcb1-dev
  libgtest-dev googletest libbenchmark-dev
  xvfb xauth xdotool x11-utils
  libtiff-tools imagemagick ffmpeg
  python3 python3-numpy python3-scipy python3-tifffile
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
