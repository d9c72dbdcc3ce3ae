#!/usr/bin/env bash
# Decoding speed side by side, in one run: the six 1920 x 1920 inputs through getNextFrame
# (with the upload) against `ffmpeg -i FILE -f null -` on the same files, and a random
# getFrameAt against decoding one group of pictures. Each file is decoded by ffmpeg and
# then by the library right after it (ffmpeg's own -benchmark time, without its start-up),
# so that a busy machine weighs on both alike; the sums give the rates.
#   bash bench/decode_vs_ffmpeg.sh [build dir] [rounds]
set -euo pipefail
build=${1:-build}
rounds=${2:-2}
bin=$build/bench/decode_bench
dir=${VELLARA_BENCH_DIR:-/tmp/vellara_decode_bench}
export VELLARA_BENCH_DIR=$dir
# The first run writes the inputs (a minute or so); its figures are not used.
"$bin" --benchmark_filter=BM_DecodeOneGroup >/dev/null 2>&1

json_field() {  # file benchmark-name field
  python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(next(b[sys.argv[3]] for b in d["benchmarks"] if b["name"].startswith(sys.argv[2])))' "$@"
}

for round in $(seq 1 "$rounds"); do
  ffmpeg_s=0; ours_s=0
  for i in 0 1 2 3 4 5; do
    f=$dir/input$i.mp4
    r=$(ffmpeg -nostdin -benchmark -threads 0 -i "$f" -f null - 2>&1 | sed -n 's/.*rtime=\([0-9.]*\)s.*/\1/p')
    out=$(mktemp)
    "$bin" --benchmark_filter="BM_NextFrameOneInput/$i/" --benchmark_format=json --benchmark_out="$out" \
      --benchmark_out_format=json >/dev/null
    ms=$(json_field "$out" "BM_NextFrameOneInput/$i/" real_time)
    rm -f "$out"
    ffmpeg_s=$(python3 -c "print($ffmpeg_s + $r)")
    ours_s=$(python3 -c "print($ours_s + $ms / 1000)")
  done
  out=$(mktemp)
  "$bin" --benchmark_filter='RoundRobin|RandomFrameAt|OneGroup' --benchmark_format=json \
    --benchmark_out="$out" --benchmark_out_format=json >/dev/null
  rr=$(json_field "$out" BM_NextFrameSixInputsRoundRobin fps)
  at=$(json_field "$out" BM_RandomFrameAt real_time)
  gop=$(json_field "$out" BM_DecodeOneGroupOfPicturesLibav real_time)
  rm -f "$out"
  python3 - "$round" "$ffmpeg_s" "$ours_s" "$rr" "$at" "$gop" <<'PY'
import sys
rnd, fs, os_, rr, at, gop = sys.argv[1], *map(float, sys.argv[2:])
ff, ours = 1800 / fs, 1800 / os_
print(f"round {rnd}: ffmpeg -f null {ff:6.1f} frames/s | getNextFrame+upload, each file right after "
      f"ffmpeg {ours:6.1f} (ratio {ours / ff:.2f}) | six inputs in turn {rr:6.1f} (ratio {rr / ff:.2f}) | "
      f"random getFrameAt {at:.1f} ms vs one GOP {gop:.1f} ms (ratio {at / gop:.2f})")
PY
done
