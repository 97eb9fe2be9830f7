#!/bin/bash
# Installs the Debian packages the build and the tests need, and nothing else.
# Usage: deps.sh build|test|windows
set -euo pipefail

build_pkgs=(g++ cmake make pkg-config libpng-dev libjpeg62-turbo-dev libgif-dev libtiff-dev libwebp-dev libstb-dev
            tcl8.6-dev tk8.6-dev tkdnd)
test_pkgs=(libgtest-dev libbenchmark-dev xvfb xauth xdotool x11-apps x11-utils imagemagick
           g++-mingw-w64-x86-64 libx11-dev python3 tk8.6
           goxel clang-14 libclang-rt-14-dev valgrind locales)
# The cross compiler, Wine (which also runs the icon's drawing program at
# build time) and what the Windows libraries' builds need.
windows_pkgs=(g++-mingw-w64-x86-64 wine wine64 dpkg-dev nasm zip unzip libgtest-dev)

pkgs=("${build_pkgs[@]}")
if [[ "${1:-build}" == windows ]]; then pkgs+=("${windows_pkgs[@]}"); fi
if [[ "${1:-build}" == test ]]; then
  pkgs+=("${test_pkgs[@]}")
  # Node.js may come from elsewhere than Debian; take Debian's only when none is there.
  command -v npm >/dev/null || pkgs+=(nodejs npm)
fi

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

# The JavaScript .vox reader the tests load models with, at the version the lock file names.
if [[ "${1:-build}" == test ]]; then
  readers="$(dirname "$0")/tests/readers"
  if [[ ! -e $readers/node_modules/.package-lock.json || $readers/package-lock.json -nt $readers/node_modules/.package-lock.json ]]; then
    npm ci --prefix "$readers" --no-audit --no-fund --loglevel=error
  fi
fi
