#!/bin/bash
# Installs what is missing, builds into build/ and starts Slabwright.
set -euo pipefail
cd "$(dirname "$0")"
./deps.sh build
# Only the program: the tests and benchmarks need packages deps.sh build
# does not install (./test.sh turns them on again).
cmake -S . -B build -DSLABWRIGHT_TESTS=OFF -DSLABWRIGHT_BENCH=OFF -DSLABWRIGHT_FUZZ=OFF \
  -DSLABWRIGHT_SANITIZE=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target slabwright
exec build/slabwright
