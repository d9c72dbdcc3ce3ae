#!/usr/bin/env bash
# Set-up, build and the whole test suite: what a newcomer and CI run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh --slurm
jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 600
