#!/usr/bin/env bash
# Decoding speed side by side, in one run: the six 1920 x 1920 inputs through getNextFrame
# (with the upload) against `ffmpeg -i FILE -f null -` on the same files, and a random
# getFrameAt against decoding one group of pictures.
#   bash bench/decode_vs_ffmpeg.sh [build dir]
set -euo pipefail
build=${1:-build}
bin=$build/bench/decode_bench
dir=${VELLARA_BENCH_DIR:-/tmp/vellara_decode_bench}
export VELLARA_BENCH_DIR=$dir
out=$(mktemp)
# The program writes the inputs on its first run (a few minutes), then measures.
"$bin" --benchmark_format=json --benchmark_out="$out" --benchmark_out_format=json >/dev/null

frames=0
start=$(date +%s.%N)
for f in "$dir"/input{0..5}.mp4; do
  ffmpeg -v error -nostdin -i "$f" -f null - 
  frames=$((frames + 300))
done
end=$(date +%s.%N)

python3 - "$out" "$frames" "$start" "$end" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))
frames, start, end = int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
ffmpeg_fps = frames / (end - start)
b = {x["name"].split("/")[0]: x for x in data["benchmarks"]}
rr = b["BM_NextFrameSixInputsRoundRobin"]["fps"]
seq = b["BM_NextFrameSixInputsOneAfterTheOther"]["fps"]
print(f"ffmpeg -f null, six files one after another: {ffmpeg_fps:8.1f} frames/s")
print(f"getNextFrame + upload, six inputs in turn:   {rr:8.1f} frames/s  ratio {rr / ffmpeg_fps:.2f}")
print(f"getNextFrame + upload, one after the other:  {seq:8.1f} frames/s  ratio {seq / ffmpeg_fps:.2f}")
at = b["BM_RandomFrameAt"]["real_time"]
gop = b["BM_DecodeOneGroupOfPicturesLibav"]["real_time"]
print(f"random getFrameAt: {at:.1f} ms; one group of pictures (30 frames, libav): {gop:.1f} ms; ratio {at / gop:.2f}")
PY
rm -f "$out"
