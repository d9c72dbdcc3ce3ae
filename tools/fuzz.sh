#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, address and undefined-behaviour checks) into
# build-fuzz/ when needed, writes the seed corpus, and runs one target for a given time.
#
#   tools/fuzz.sh TARGET SECONDS [WORKERS]
#   TARGET: pts_reader, pto_reader, source_reader or sound_extraction (or fuzz_<name>)
#
# Each worker runs SECONDS of wall time (CPU time = SECONDS x WORKERS). What the run
# learns stays in build-fuzz/corpus/TARGET; crash inputs land in build-fuzz/findings/TARGET.
# Extra libFuzzer flags go in FUZZ_FLAGS.
set -euo pipefail
cd "$(dirname "$0")/.."

if (($# < 2 || $# > 3)); then
  echo "usage: tools/fuzz.sh TARGET SECONDS [WORKERS]" >&2
  exit 2
fi
target=${1#fuzz_}
seconds=$2
workers=${3:-1}
case $target in
  pts_reader) seeds=pts ;;
  pto_reader) seeds=pto ;;
  source_reader) seeds=media ;;
  sound_extraction) seeds= ;;  # the input is a script of answers: it starts from nothing
  *) echo "tools/fuzz.sh: no fuzz target '$1'" >&2; exit 2 ;;
esac

build=build-fuzz
jobs=${FUZZ_BUILD_JOBS:-6}
if [ ! -f "$build/CMakeCache.txt" ]; then
  bash scripts/bootstrap.sh --fuzz
  CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELLARA_BUILD_FUZZERS=ON -DVELLARA_BUILD_TESTS=OFF -DVELLARA_BUILD_BENCH=OFF
fi
cmake --build "$build" -j"$jobs" --target "fuzz_$target" make_fuzz_seeds

seed_dir=$build/seeds
[ -d "$seed_dir/media" ] || "$build/tools/make_fuzz_seeds" "$seed_dir"
corpus=$build/corpus/$target
findings=$build/findings/$target
mkdir -p "$corpus" "$findings"
inputs=("$corpus")
[ -n "$seeds" ] && inputs+=("$seed_dir/$seeds")

# Leaks fail a run as crashes do; a huge block that cannot be had is the program's
# answer to judge (it checks for it), not the allocator's to abort on.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
flags=(-max_total_time="$seconds" -timeout=25 -rss_limit_mb=4096 -malloc_limit_mb=65536
       -artifact_prefix="$findings/" -print_final_stats=1)
if ((workers > 1)); then
  flags+=(-fork="$workers" -ignore_crashes=1)
fi
# shellcheck disable=SC2086
exec "$build/fuzz/fuzz_$target" "${flags[@]}" ${FUZZ_FLAGS:-} "${inputs[@]}"
