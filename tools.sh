#!/usr/bin/env bash
# Shared by run.sh and test.sh: install what is missing, then configure and build.
set -euo pipefail

BW_PACKAGES=(build-essential cmake ninja-build pkg-config qt6-base-dev qt6-charts-dev qt6-webengine-dev libqt6webenginecore6-bin
  qt6-multimedia-dev libqt6opengl6-dev libtorrent-rasterbar-dev libboost-dev libssl-dev
  libcurl4-openssl-dev libxml2-dev libxslt1-dev zlib1g-dev libclamav-dev p7zip-full libgtest-dev
  libgmock-dev libbenchmark-dev xvfb xauth dbus-x11 dbus-daemon iproute2 util-linux python3 cpio genisoimage libgeoip-dev geoip-database aria2 x11-utils
  # The media player uses Qt Multimedia's FFmpeg backend: it ships in libqt6multimedia6 and needs only
  # these FFmpeg libraries, where the GStreamer backend would also need GStreamer's plugin packages.
  libqt6multimedia6 libavcodec59 libavformat59 libavutil57 libswresample4 libswscale6
  # Command pictures come from the Breeze icon theme (its SVGs need Qt's SVG icon engine), the peers'
  # country flags from Debian's flag pictures.
  breeze-icon-theme libqt6svg6 iso-flags-png-320x240
  # The transfer benchmark's reference pair: stock libtorrent through its Python bindings.
  python3-libtorrent
  # The browser engine draws through OpenGL: on a real (or Xvfb) display Mesa's drivers provide it,
  # and without them the program leaves the browser off.
  libgl1-mesa-dri
  # The WebRTC test turns IPv6 off in the network namespace it makes (sysctl).
  procps
  # The desktop tests: a window manager beside Xvfb, and Xlib with its XTest
  # extension for the real pointer, the stacking and the screen's pixels.
  openbox libx11-dev libxtst-dev)

bw_install_missing() {
  local missing=()
  for p in "${BW_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
}

bw_build() {
  local dir=${BW_BUILD_DIR:-build}
  cmake -S . -B "$dir" -G Ninja "$@"
  cmake --build "$dir"
}
