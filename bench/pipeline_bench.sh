#!/bin/sh
# End to end: `vellara stitch` on the standard rig (six 1920 x 1920 fisheye inputs at 30 frames
# a second, 10 s, to 4096 x 2048 H.264 mono with sound), beside two FFmpeg baselines run on the
# same inputs in the same session:
#   (a) the codec floor: decode all six inputs and encode one 4096 x 2048 output with the
#       library's encoder settings (libx264 Main, veryfast, no B-frames, 0.25 bit per pixel),
#       with no stitching (input 0 padded to the output size);
#   (b) a stitching graph: v360 (fisheye to equirectangular) per camera with its alpha mask,
#       the six overlaid, encoded the same way.
# Frames per second and peak memory (maximum resident set) of each.
#   bench/pipeline_bench.sh [build folder] [work folder] [camera size] [seconds]
set -eu
build=${1:-build}
work=${2:-/tmp/vellara-pipeline-bench}
size=${3:-1920}
seconds=${4:-10}
vellara="$build/vellara"
rigtool="$build/bench/pipeline_rig"
for b in "$vellara" "$rigtool"; do
    [ -x "$b" ] || { echo "no $b: build the vellara and pipeline_rig targets first" >&2; exit 1; }
done
mkdir -p "$work"
rig="$work/rig-$size-$seconds"
if [ ! -f "$rig/rig.pto" ] || [ ! -f "$rig/yaws.txt" ]; then
    echo "== writing the rig (six ${size} x ${size} cameras, ${seconds} s) into $rig"
    mkdir -p "$rig"
    "$rigtool" "$rig" "$size" "$seconds" > "$rig/yaws.txt.tmp"
    mv "$rig/yaws.txt.tmp" "$rig/yaws.txt"
fi
frames=$(echo "$seconds * 30 / 1" | bc)
bitrate=$(echo "30 * 4096 * 2048 / 4" | bc)
# The library's H.264 settings (media/platform/sink_writer.cpp): Main profile, the veryfast
# preset, no B-frames, the average rate held with a one-second buffer.
x264="-c:v libx264 -profile:v main -preset veryfast -bf 0 -b:v $bitrate -maxrate $bitrate -bufsize $bitrate -pix_fmt yuv420p"
aac="-c:a aac -ar 48000 -ac 2 -b:a 128k"

# measure NAME COMMAND...: elapsed seconds and peak memory (MB) into $work/NAME.time
measure() {
    name=$1
    shift
    /usr/bin/time -f "%e %M" -o "$work/$name.time" "$@" > "$work/$name.log" 2>&1 ||
        { echo "$name failed, see $work/$name.log" >&2; cat "$work/$name.log" >&2; exit 1; }
}

load=$(cut -d" " -f1-3 /proc/loadavg)
inputs=""
for i in 0 1 2 3 4 5; do inputs="$inputs -i $rig/cam$i.mp4"; done

echo "== vellara stitch"
# shellcheck disable=SC2046
measure vellara "$vellara" stitch --project "$rig/rig.pto" --output "$work/vellara.mp4" \
    $(for i in 0 1 2 3 4 5; do echo "$rig/cam$i.mp4"; done)

echo "== codec floor: ffmpeg decoding six inputs, encoding one 4096 x 2048 output"
nulls=""
for i in 1 2 3 4 5; do nulls="$nulls -map $i:v -f null -"; done
set -f
# shellcheck disable=SC2086
measure floor ffmpeg -hide_banner -nostats -y $inputs \
    -filter_complex "[0:v]pad=4096:2048[v]" -map "[v]" -map 0:a $x264 $aac "$work/floor.mp4" $nulls
set +f

echo "== v360 stitching graph"
graph=""
last=""
n=0
while read -r path yaw; do
    graph="$graph[$n:v]v360=input=fisheye:output=equirect:ih_fov=200:iv_fov=200:yaw=$(echo "0 - $yaw" | bc -l):w=4096:h=2048:interp=linear:alpha_mask=1[c$n];"
    n=$((n + 1))
done < "$rig/yaws.txt"
graph="${graph}color=c=black:s=4096x2048:r=30:d=$seconds[bg];[bg][c0]overlay=shortest=1[o0]"
for i in 1 2 3 4 5; do graph="$graph;[o$((i - 1))][c$i]overlay[o$i]"; done
graph="$graph;[o5]format=yuv420p[v]"
set -f
# shellcheck disable=SC2086
measure v360 ffmpeg -hide_banner -nostats -y $inputs -filter_complex "$graph" -map "[v]" -map 0:a \
    $x264 $aac "$work/v360.mp4"
set +f

written=$(sed -n 's/^wrote \([0-9]*\) frames.*/\1/p' "$work/vellara.log")
row() { # name frames
    read -r t mem < "$work/$1.time"
    fps=$(echo "$2 / $t" | bc -l)
    printf '%-44s %8.1f s %8.2f fps %8.0f MB\n' "$3" "$t" "$fps" "$(echo "$mem / 1024" | bc -l)"
    eval "fps_$1=$fps"
}
echo
printf '%-44s %10s %12s %11s\n' "six ${size}^2 inputs, ${seconds} s, 4096 x 2048 H.264" "time" "rate" "peak RSS"
row vellara "$written" "vellara stitch (frames: $written)"
row floor "$frames" "codec floor (ffmpeg decode + encode)"
row v360 "$frames" "ffmpeg v360 + overlay graph"
# shellcheck disable=SC2154
printf '%-44s %8.2f\n' "ratio vellara / codec floor (target >= 0.8)" "$(echo "$fps_vellara / $fps_floor" | bc -l)"
# shellcheck disable=SC2154
printf '%-44s %8.2f\n' "ratio vellara / v360 graph (target >= 2)" "$(echo "$fps_vellara / $fps_v360" | bc -l)"
echo "cores: $(nproc); load average before: $load"
sed -n "s/^per frame/vellara per frame/p" "$work/vellara.log"
