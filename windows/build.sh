#!/bin/bash
# Builds the Windows program and its unit suites with mingw-w64 into
# build-win/ (or the folder given), against the libraries windows/deps.sh
# builds. Tools that run at build time, and the suites, run under Wine in
# the WINEPREFIX of the caller.
# Usage: windows/build.sh [BUILD-FOLDER] [CMAKE OPTIONS...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-win}
shift || true
prefix=$("$root/windows/deps.sh")
# Libraries found in an older prefix stay in CMake's cache: start afresh.
if [[ -e $build/windows-prefix && $(cat "$build/windows-prefix") != "$prefix" ]]; then rm -f "$build/CMakeCache.txt"; fi
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DSLABWRIGHT_WINDOWS_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DSLABWRIGHT_BENCH=OFF "$@" >/dev/null
cmake --build "$build" -j"${SLABWRIGHT_JOBS:-8}"
echo "$prefix" >"$build/windows-prefix"
