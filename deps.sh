#!/bin/bash
# Installs the Debian packages the build and the tests need, and nothing else.
# Usage: deps.sh build|test
set -euo pipefail

build_pkgs=(g++ cmake make pkg-config libpng-dev libstb-dev tcl8.6-dev tk8.6-dev tkdnd)
test_pkgs=(libgtest-dev libbenchmark-dev xvfb xauth xdotool x11-apps x11-utils imagemagick
           g++-mingw-w64-x86-64 libx11-dev python3 tk8.6)

pkgs=("${build_pkgs[@]}")
if [[ "${1:-build}" == test ]]; then pkgs+=("${test_pkgs[@]}"); fi

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=()
  if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
