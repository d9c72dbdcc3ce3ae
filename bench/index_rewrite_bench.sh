#!/bin/sh
# Writes a fragmented MP4 of about GB gigabytes (4K pictures at a high rate, with sound, in
# fragments of a fifth of a second, as a growing stitch writes it) and times its rewrite with
# the index in front, as a stitch does when it ends; run twice, the second with the file in
# the page cache as a stitch's just-written file would be.
#   bench/index_rewrite_bench.sh [build folder] [work folder] [GB]
set -eu
build=${1:-build}
work=${2:-/tmp/vellara-index-rewrite}
gb=${3:-1}
mkdir -p "$work"
seconds=$(echo "$gb * 8000 / 160 / 1" | bc)
file="$work/fragmented.mp4"
ffmpeg -v error -y -f lavfi -i testsrc2=s=3840x1920:r=30 -f lavfi -i sine=f=440:sample_rate=48000 \
    -t "$seconds" -c:v libx264 -preset ultrafast -b:v 160M -maxrate 160M -bufsize 160M -c:a aac -shortest \
    -movflags empty_moov+default_base_moof -frag_duration 200000 "$work/source.mp4"
for round in 1 2; do
    cp "$work/source.mp4" "$file"
    "$build/bench/index_rewrite_bench" "$file"
done
