#!/usr/bin/env bash
# Installs everything the build, the tests and the demo need, from Debian's packages.
# With --artwork also what tools/artwork/generate.py needs to draw the bitmaps again (the build
# itself uses the committed files).
set -euo pipefail
packages=(
  cmake ninja-build clang clang-format libclang-rt-14-dev googletest
  g++-mingw-w64-x86-64-posix
  wine wine64
  libcpp-httplib-dev nlohmann-json3-dev
  xvfb x11-utils fonts-ipafont-gothic fonts-noto-cjk curl python3
  nsis osslsigncode openssl
)
if [ "${1:-}" = "--artwork" ]; then
  packages+=(librsvg2-bin python3-pil fonts-noto-cjk)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd=sudo
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
