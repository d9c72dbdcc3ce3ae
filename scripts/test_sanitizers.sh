#!/usr/bin/env bash
# The whole suite again, every program of ours built with AddressSanitizer (LeakSanitizer
# on) and UndefinedBehaviorSanitizer, in build-sanitize/. Any report fails its test.
#   scripts/test_sanitizers.sh [ctest arguments, e.g. -R media]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
jobs=$(nproc)
# The build runs the suites to list their tests, so the options hold for it as well.
source scripts/sanitizer_env.sh
# Benchmarks stay out: their two short long-run checks judge resident memory, which the
# sanitizers' own quarantine and shadow memory would distort; the plain run has them.
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLARA_SANITIZE=ON \
  -DVELLARA_BUILD_BENCH=OFF
cmake --build build-sanitize -j"$jobs"
# Instrumented programs run a few times slower; the limit grows with them.
ctest --test-dir build-sanitize --output-on-failure -j"$jobs" --timeout 1800 "$@"
