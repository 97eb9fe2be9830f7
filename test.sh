#!/bin/bash
# Installs what is missing, builds, and runs every test: once in a plain
# build, whose decoder replays the fuzz seeds and regressions under
# valgrind's memcheck too, and once under AddressSanitizer and
# UndefinedBehaviorSanitizer, then runs the fuzz targets briefly
# (tests/fuzz/fuzz.sh).
set -euo pipefail
cd "$(dirname "$0")"
./deps.sh test
jobs=$(nproc)
status=0
for variant in plain san; do
  # Every option is set each time: CMake's cache keeps what run.sh chose.
  flags=(-DSLABWRIGHT_TESTS=ON -DSLABWRIGHT_BENCH=ON -DSLABWRIGHT_FUZZ=OFF)
  if [[ $variant == plain ]]; then dir=build; flags+=(-DSLABWRIGHT_SANITIZE=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo)
  else dir=build-san; flags+=(-DSLABWRIGHT_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug); fi
  echo "== $variant build ($dir)"
  cmake -S . -B "$dir" "${flags[@]}" >/dev/null
  cmake --build "$dir" -j"$jobs"
  (cd "$dir" && ctest --output-on-failure --no-tests=error -j"$jobs") || status=1
  if [[ $variant == plain ]]; then
    # Every seed and regression decoded under memcheck: a read of memory
    # nobody set, which could make one file decode differently from run to
    # run, fails the check.
    echo "== valgrind memcheck: decoding the seeds and regressions"
    valgrind -q --error-exitcode=1 --track-origins=yes "$dir/tests/fuzz/fuzz_decode" \
      tests/fuzz/corpus/decode tests/fuzz/regressions/decode >/dev/null || status=1
  fi
done
echo "== fuzz (build-fuzz)"
tests/fuzz/fuzz.sh brief || status=1
exit $status
