#!/usr/bin/env bash
# The demo from a fresh clone: installs the dependencies, builds the program and runs
# `vellara demo`, which writes a synthetic camera rig, stitches it with the audio
# synchronisation and leaves the video and a preview in ./vellara-demo (or the folder given
# with --output; other options of `vellara demo --help` are passed on).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target vellara
exec build/vellara demo "$@"
