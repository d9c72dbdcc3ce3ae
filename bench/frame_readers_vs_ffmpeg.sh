#!/usr/bin/env bash
# The frame readers side by side with ffmpeg, in one run: the six 1920 x 1920 inputs read to
# the end at once, one thread per input (readPicture, the decoder's own pictures, no copy),
# against six `ffmpeg -threads T -i FILE -f null -` started together on the same files,
# for T decoder threads per input, the two taking turns for ROUNDS rounds (the best of each
# counts, so that a busy machine's bursts weigh on neither); then each file alone at T
# threads, ffmpeg right before the library.
#   ROUNDS=3 bash bench/frame_readers_vs_ffmpeg.sh [build dir] [threads ...]
set -euo pipefail
build=${1:-build}
shift || true
threads=("$@")
[ ${#threads[@]} -gt 0 ] || threads=(1 2 3 4)
bin=$build/bench/decode_bench
dir=${VELLARA_BENCH_DIR:-/tmp/vellara_decode_bench}
export VELLARA_BENCH_DIR=$dir
# The first run writes the inputs (a minute or so); its figures are not used.
"$bin" --benchmark_filter=BM_DecodeOneGroup >/dev/null 2>&1
cat "$dir"/input*.mp4 > /dev/null  # in the page cache for both

json_field() {  # file benchmark-name field
  python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(next(b[sys.argv[3]] for b in d["benchmarks"] if b["name"].startswith(sys.argv[2])))' "$@"
}
now() { date +%s.%N; }

rounds=${ROUNDS:-3}
best() { python3 -c "print(max($1, $2))"; }
for t in "${threads[@]}"; do
  ff=0; ours=0
  for round in $(seq 1 "$rounds"); do
    start=$(now)
    for i in 0 1 2 3 4 5; do
      ffmpeg -nostdin -loglevel error -threads "$t" -i "$dir/input$i.mp4" -f null - &
    done
    wait
    end=$(now)
    ff=$(best "$ff" "$(python3 -c "print(1800 / ($end - $start))")")
    out=$(mktemp)
    "$bin" --benchmark_filter="BM_ReadPictureSixInputsInParallel/$t/" --benchmark_format=json \
      --benchmark_out="$out" --benchmark_out_format=json >/dev/null
    ours=$(best "$ours" "$(json_field "$out" "BM_ReadPictureSixInputsInParallel/$t/" fps)")
    rm -f "$out"
  done
  ffmpeg_alone=0; ours_alone=0
  for i in 0 1 2 3 4 5; do
    r=$(ffmpeg -nostdin -benchmark -threads "$t" -i "$dir/input$i.mp4" -f null - 2>&1 | sed -n 's/.*rtime=\([0-9.]*\)s.*/\1/p')
    out=$(mktemp)
    "$bin" --benchmark_filter="BM_ReadPictureOneInput/$i/$t/" --benchmark_format=json \
      --benchmark_out="$out" --benchmark_out_format=json >/dev/null
    ms=$(json_field "$out" "BM_ReadPictureOneInput/$i/$t/" real_time)
    rm -f "$out"
    ffmpeg_alone=$(python3 -c "print($ffmpeg_alone + $r)")
    ours_alone=$(python3 -c "print($ours_alone + $ms / 1000)")
  done
  python3 - "$t" "$ff" "$ours" "$ffmpeg_alone" "$ours_alone" <<'PY'
import sys
t = sys.argv[1]
ff, ours, fa, oa = map(float, sys.argv[2:])
print(f"{t} decoder threads per input: six at once (best of rounds): ffmpeg -f null {ff:6.1f} frames/s, "
      f"readPicture {ours:6.1f} (ratio {ours / ff:.2f}) | one at a time: ffmpeg {1800 / fa:6.1f}, "
      f"readPicture {1800 / oa:6.1f} (ratio {fa / oa:.2f})")
PY
done
