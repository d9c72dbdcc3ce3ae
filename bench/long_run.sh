#!/bin/sh
# The long run by hand: 10,000 frames through each road of the library (GL and CPU), each road
# in a process of its own, in the plain build; then both roads again in a build with
# AddressSanitizer and LeakSanitizer, whose leak check at exit reports any memory left
# unreleased (the GL road shorter there: its frames cost the same half CPU-second on llvmpipe).
#   bench/long_run.sh [plain build] [sanitizer build] [frames] [sanitized GL frames]
# The sanitizer build is made when missing (only the long_run target).
set -eu
cd "$(dirname "$0")/.."
plain=${1:-build}
sanitized=${2:-build-sanitize-long-run}
frames=${3:-10000}
sanitizedGlFrames=${4:-300}
[ -x "$plain/bench/long_run" ] || { echo "no $plain/bench/long_run: build it first" >&2; exit 1; }
status=0
for road in gl cpu; do
    echo "== $road, $frames frames, plain build"
    "$plain/bench/long_run" "$road" --frames "$frames" || status=1
done
if [ ! -x "$sanitized/bench/long_run" ]; then
    cmake -S . -B "$sanitized" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLARA_SANITIZE=ON \
        -DVELLARA_BUILD_TESTS=OFF
    cmake --build "$sanitized" -j6 --target long_run
fi
. scripts/sanitizer_env.sh
echo "== cpu, $frames frames, AddressSanitizer and LeakSanitizer"
"$sanitized/bench/long_run" cpu --frames "$frames" || status=1
echo "== gl, $sanitizedGlFrames frames, AddressSanitizer and LeakSanitizer"
"$sanitized/bench/long_run" gl --frames "$sanitizedGlFrames" --sample-every 50 --warm-up 100 \
    --encoder-every 100 --input-seconds 2 || status=1
exit $status
