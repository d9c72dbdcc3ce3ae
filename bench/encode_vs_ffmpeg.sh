#!/bin/bash
# encode at 4096x2048 H.264 for 300 frames of a panning panorama, beside ffmpeg encoding the same
# frames from raw BGRA with libx264 at the same settings (bit rate, Main profile, the preset and
# tuning the writer maps real time / low latency to), and ffmpeg at libx264's defaults to show
# what that mapping costs in speed and quality. Usage: bench/encode_vs_ffmpeg.sh BUILD_DIR [WORK_DIR]
# VELLARA_BENCH_GRAIN=1 adds fine grain to every frame, so that the bit rate binds.
set -euo pipefail
build=${1:?build directory}
work=${2:-$(mktemp -d /tmp/vellara-encode-bench.XXXX)}
mkdir -p "$work"
W=4096; H=2048; DISTINCT=30; TOTAL=300; RATE=30
BITRATE=$(( RATE * W * H / 4 ))   # 0.25 bit per pixel and frame: 62914560 at 4096x2048, 30/1
LOOPS=$(( TOTAL / DISTINCT - 1 ))
raw="$work/frames.raw"

now() { date +%s.%N; }
fps() { awk -v n="$TOTAL" -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", n / (b - a) }'; }
psnr() {  # mean PSNR (all planes, YUV) of an output against the raw frames it was made from
  ffmpeg -hide_banner -nostats -i "$1" -f rawvideo -pix_fmt bgra -s ${W}x${H} -framerate $RATE \
    -stream_loop $LOOPS -i "$raw" -frames:v $TOTAL \
    -lavfi "[0:v]format=yuv420p[a];[1:v]format=yuv420p[b];[a][b]psnr" -f null - 2>&1 \
    | sed -n 's/.*PSNR.* average:\([0-9.inf]*\).*/\1/p' | tail -1
}

echo "frames: $TOTAL of ${W}x${H} ($DISTINCT distinct, looped), $BITRATE bit/s, grain ${VELLARA_BENCH_GRAIN:-0}, in $work"
"$build/bench/encode_bench" raw "$raw" $W $H $DISTINCT
cat "$raw" > /dev/null   # in the page cache for ffmpeg

# The writer's mapping of real time / low latency: preset veryfast, no B-frames (no reordering),
# the average rate held by a one-second buffer (as the writer does for every H.264 stream).
rate=(-b:v $BITRATE -maxrate $BITRATE -bufsize $BITRATE)
x264_same=(-c:v libx264 -profile:v main -preset veryfast -bf 0 "${rate[@]}" -pix_fmt yuv420p)
# The same with libx264's own low-latency tuning (slice threads, no look-ahead), the mapping
# that was measured and not taken.
x264_zerolatency=(-c:v libx264 -profile:v main -preset veryfast -tune zerolatency "${rate[@]}" -pix_fmt yuv420p)
x264_default=(-c:v libx264 -profile:v main "${rate[@]}" -pix_fmt yuv420p)
ffmpeg_run() {  # OUT args...
  local out=$1; shift
  ffmpeg -hide_banner -loglevel error -y -f rawvideo -pix_fmt bgra -s ${W}x${H} -framerate $RATE \
    -stream_loop $LOOPS -i "$raw" -frames:v $TOTAL -sws_flags bicubic "$@" "$out"
}

# Side by side: ours, ffmpeg at the same settings, then ffmpeg at libx264's defaults.
ours_report=$("$build/bench/encode_bench" encode "$work/ours.mp4" $W $H $DISTINCT $TOTAL)
t0=$(now); ffmpeg_run "$work/ffmpeg_same.mp4" "${x264_same[@]}"; t1=$(now)
t2=$(now); ffmpeg_run "$work/ffmpeg_default.mp4" "${x264_default[@]}"; t3=$(now)
t4=$(now); ffmpeg_run "$work/ffmpeg_zerolatency.mp4" "${x264_zerolatency[@]}"; t5=$(now)

ours_fps=$(echo "$ours_report" | sed -n 's/.*fps \([0-9.]*\).*/\1/p')
same_fps=$(fps $t0 $t1)
default_fps=$(fps $t2 $t3)
zerolatency_fps=$(fps $t4 $t5)
echo "$ours_report"
echo "ffmpeg libx264 veryfast, no B-frames (same settings): $same_fps fps"
echo "ffmpeg libx264 defaults (medium, B-frames):           $default_fps fps"
echo "ffmpeg libx264 veryfast + zerolatency tuning:         $zerolatency_fps fps"
awk -v a="$ours_fps" -v b="$same_fps" 'BEGIN { printf "ratio ours / ffmpeg same settings: %.3f\n", a / b }'
awk -v a="$same_fps" -v b="$default_fps" 'BEGIN { printf "speed of the real-time mapping vs defaults: %.2fx\n", a / b }'
for f in ours ffmpeg_same ffmpeg_default ffmpeg_zerolatency; do
  bytes=$(stat -c %s "$work/$f.mp4")
  echo "$f: $bytes bytes ($(awk -v b=$bytes -v n=$TOTAL -v r=$RATE 'BEGIN { printf "%.1f", b * 8 / (n / r) / 1e6 }') Mbit/s), PSNR $(psnr "$work/$f.mp4") dB"
done
