#!/bin/bash
# Installs what is missing, builds into build/ and starts Slabwright.
set -euo pipefail
cd "$(dirname "$0")"
./deps.sh build
cmake -S . -B build -DSLABWRIGHT_TESTS=OFF -DSLABWRIGHT_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)" --target slabwright
exec build/slabwright
