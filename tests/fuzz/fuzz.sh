#!/bin/bash
# Builds the libFuzzer targets with clang in build-fuzz and runs them.
#   fuzz.sh brief            each target a fixed number of runs from the seeds
#                            and the regressions, what it learns thrown away
#   fuzz.sh long [SECONDS]   both targets at once for SECONDS (default 3600),
#                            the corpus they grow kept in build-fuzz/long
# Exits non-zero when a target crashes, leaks, hangs or runs out of memory;
# the inputs that did it are copied to build-fuzz/artifacts.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build-fuzz
mode=${1:-brief}
seconds=${2:-3600}
case $mode in
  brief | long) ;;
  *) echo "usage: $0 brief | long [SECONDS]" >&2; exit 2 ;;
esac
[[ $seconds =~ ^[0-9]+$ ]] || { echo "$0: SECONDS must be a number" >&2; exit 2; }

cmake -S "$root" -B "$build" -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DSLABWRIGHT_FUZZ=ON >/dev/null
cmake --build "$build" -j"$(nproc)"

workers=$(nproc)
((workers > 8)) && workers=8
# A few bytes can declare a picture of tens of millions of pixels, which the
# codec may decode in full before it finds the data missing: several seconds
# and a few hundred MB under the sanitizers, hence the generous limits.
limits=(-timeout=60 -rss_limit_mb=3072 -max_len=16384 -detect_leaks=1)
# Fresh memory filled with 0xff, so that reads of memory nobody set go astray.
export ASAN_OPTIONS=malloc_fill_byte=255:max_malloc_fill_size=1048576
memory=/dev/shm
[[ -d $memory && -w $memory ]] || memory=${TMPDIR:-/tmp}
scratch=$(mktemp -d "$memory/slabwright-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# The conversion's work folders go here too, so that those of a worker that
# crashed or was stopped go with the rest.
mkdir "$scratch/tmp"
export TMPDIR=$scratch/tmp
mkdir -p "$build/artifacts"

# run TARGET WORKERS OUTPUT-CORPUS FLAGS...: the output corpus takes what the
# run finds; the committed seeds and regressions are only read.
run() {
  local target=$1 jobs=$2 corpus=$3
  shift 3
  local dir=$scratch/$target
  mkdir -p "$dir/artifacts" "$corpus"
  echo "== fuzz_$target: $jobs workers $*"
  local inputs=("$corpus" "$root/tests/fuzz/corpus/$target")
  [[ -d $root/tests/fuzz/regressions/$target ]] && inputs+=("$root/tests/fuzz/regressions/$target")
  local status=0
  (cd "$dir" && "$build/tests/fuzz/fuzz_$target" "${inputs[@]}" -jobs="$jobs" -workers="$jobs" "${limits[@]}" \
      -artifact_prefix="$dir/artifacts/" "$@" >"$dir/out" 2>&1) || status=1
  # Slow units are reported, not failures: the timeout decides what is a hang.
  local found
  found=$(find "$dir/artifacts" -type f ! -name 'slow-unit-*')
  if [[ $status != 0 || -n $found ]]; then
    echo "fuzz_$target FAILED; inputs in $build/artifacts:" >&2
    cp "$dir"/artifacts/* "$build/artifacts/" 2>/dev/null || true
    ls "$dir/artifacts" >&2
    grep -h -B2 -A30 -E '^==[0-9]+==ERROR|runtime error|^fuzz_[a-z]+: ' "$dir"/fuzz-*.log | head -80 >&2 || true
    return 1
  fi
  local execs
  execs=$(grep -h '^stat::number_of_executed_units' "$dir"/fuzz-*.log | awk '{n += $2} END {print n + 0}')
  echo "fuzz_$target: $execs runs, nothing found"
}

status=0
if [[ $mode == brief ]]; then
  # Fixed run counts, so that the check does the same amount of work each time.
  run decode "$workers" "$scratch/decode-corpus" -runs=4000 -print_final_stats=1 || status=1
  run convert "$workers" "$scratch/convert-corpus" -runs=4000 -print_final_stats=1 || status=1
else
  half=$(((workers + 1) / 2))
  run decode "$half" "$build/long/decode" -max_total_time="$seconds" -print_final_stats=1 &
  decode=$!
  run convert "$half" "$build/long/convert" -max_total_time="$seconds" -print_final_stats=1 &
  convert=$!
  wait "$decode" || status=1
  wait "$convert" || status=1
fi
exit $status
