#!/usr/bin/env bash
# Decoding speed side by side, in one run: the six 1920 x 1920 inputs through getNextFrame
# (with the upload) against `ffmpeg -i FILE -f null -` on the same files, and a random
# getFrameAt against decoding one group of pictures. Two rounds, each baseline taken right
# before the measurement it is compared with, so that a busy machine weighs on both alike.
#   bash bench/decode_vs_ffmpeg.sh [build dir] [rounds]
set -euo pipefail
build=${1:-build}
rounds=${2:-2}
bin=$build/bench/decode_bench
dir=${VELLARA_BENCH_DIR:-/tmp/vellara_decode_bench}
export VELLARA_BENCH_DIR=$dir
# The first run writes the inputs (a minute or so); its figures are not used.
"$bin" --benchmark_filter=BM_DecodeOneGroup >/dev/null 2>&1

for round in $(seq 1 "$rounds"); do
  start=$(date +%s.%N)
  for f in "$dir"/input{0..5}.mp4; do ffmpeg -v error -nostdin -threads 0 -i "$f" -f null -; done
  end=$(date +%s.%N)
  out=$(mktemp)
  "$bin" --benchmark_format=json --benchmark_out="$out" --benchmark_out_format=json >/dev/null
  python3 - "$out" "$round" "$start" "$end" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))
rnd, start, end = sys.argv[2], float(sys.argv[3]), float(sys.argv[4])
ffmpeg_fps = 6 * 300 / (end - start)
b = {x["name"].split("/")[0]: x for x in data["benchmarks"]}
rr = b["BM_NextFrameSixInputsRoundRobin"]["fps"]
seq = b["BM_NextFrameSixInputsOneAfterTheOther"]["fps"]
at = b["BM_RandomFrameAt"]["real_time"]
gop = b["BM_DecodeOneGroupOfPicturesLibav"]["real_time"]
print(f"round {rnd}: ffmpeg -f null (six files in turn) {ffmpeg_fps:6.1f} frames/s | "
      f"getNextFrame+upload: six in turn {rr:6.1f} (ratio {rr / ffmpeg_fps:.2f}), "
      f"one after the other {seq:6.1f} (ratio {seq / ffmpeg_fps:.2f}) | "
      f"random getFrameAt {at:.1f} ms vs one GOP {gop:.1f} ms (ratio {at / gop:.2f})")
PY
  rm -f "$out"
done
