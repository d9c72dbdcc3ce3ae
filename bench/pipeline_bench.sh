#!/bin/sh
# End to end: `vellara stitch` on the standard rig (six 1920 x 1920 fisheye inputs at 30 frames
# a second, 10 s, to 4096 x 2048 H.264 mono with sound), beside FFmpeg baselines run on the same
# inputs in the same session, first on every core and then pinned to two (taskset -c 0,1):
#   cpu    vellara stitch --renderer cpu: the overlapped pipeline on the CPU renderer;
#   floor  the codec floor: ffmpeg decoding the six inputs and encoding one 4096 x 2048 video
#          with the library's encoder settings (libx264 Main, veryfast, no B-frames, 0.25 bit
#          per pixel). The picture it encodes is a stitched panorama of the same scene (the cpu
#          run's own output, decoded on the way), since x264's cost depends on the picture: a
#          black-padded camera frame encodes much faster than a panorama. That decode is extra
#          work the floor does and vellara does not; its cost alone is given as "pano decode";
#   v360   a stitching graph: v360 (fisheye to equirectangular) per camera with its alpha mask,
#          the six overlaid, encoded the same way;
#   gl     vellara stitch --renderer gl, for the record (its first GL_FRAMES frames only, since
#          it is slow on llvmpipe; its rate is per frame all the same).
# Frames per second and peak memory (maximum resident set) of each, the ratios the targets
# name, and vellara's per-stage split and thread split.
#   bench/pipeline_bench.sh [build folder] [work folder] [camera size] [seconds]
set -eu
build=${1:-build}
work=${2:-/tmp/vellara-pipeline-bench}
size=${3:-1920}
seconds=${4:-10}
gl_frames=${GL_FRAMES:-60}
vellara="$build/vellara"
rigtool="$build/bench/pipeline_rig"
for b in "$vellara" "$rigtool"; do
    [ -x "$b" ] || { echo "no $b: build the vellara and pipeline_rig targets first" >&2; exit 1; }
done
command -v taskset >/dev/null || { echo "taskset is needed for the two-core runs" >&2; exit 1; }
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
cams=$(for i in 0 1 2 3 4 5; do printf '%s ' "$rig/cam$i.mp4"; done)
inputs=""
for i in 0 1 2 3 4 5; do inputs="$inputs -i $rig/cam$i.mp4"; done
nulls=""
for i in 0 1 2 3 4 5; do nulls="$nulls -map $i:v -f null -"; done
graph=""
n=0
while read -r path yaw; do
    graph="$graph[$n:v]v360=input=fisheye:output=equirect:ih_fov=200:iv_fov=200:yaw=$(echo "0 - $yaw" | bc -l):w=4096:h=2048:interp=linear:alpha_mask=1[c$n];"
    n=$((n + 1))
done < "$rig/yaws.txt"
graph="${graph}color=c=black:s=4096x2048:r=30:d=$seconds[bg];[bg][c0]overlay=shortest=1[o0]"
for i in 1 2 3 4 5; do graph="$graph;[o$((i - 1))][c$i]overlay[o$i]"; done
graph="$graph;[o5]format=yuv420p[v]"

# measure NAME PIN COMMAND...: elapsed seconds and peak memory (kB) into $work/NAME.time
measure() {
    name=$1
    pin=$2
    shift 2
    # shellcheck disable=SC2086
    /usr/bin/time -f "%e %M" -o "$work/$name.time" $pin "$@" > "$work/$name.log" 2>&1 ||
        { echo "$name failed, see $work/$name.log" >&2; tail -20 "$work/$name.log" >&2; exit 1; }
}

# run TAG PIN: every contestant under the same pinning, one after the other.
run() {
    tag=$1
    pin=$2
    echo "== [$tag] vellara stitch --renderer cpu"
    # shellcheck disable=SC2086
    measure "cpu-$tag" "$pin" "$vellara" stitch --renderer cpu --project "$rig/rig.pto" \
        --output "$work/cpu-$tag.mp4" $cams
    # The floor encodes the panorama of the all-core run (the same picture for both pinnings).
    pano="$work/cpu-all.mp4"
    echo "== [$tag] codec floor: ffmpeg decoding six inputs, encoding a 4096 x 2048 panorama"
    set -f
    # shellcheck disable=SC2086
    measure "floor-$tag" "$pin" ffmpeg -hide_banner -nostats -y $inputs -i "$pano" \
        -map 6:v -map 0:a $x264 $aac "$work/floor-$tag.mp4" $nulls
    # shellcheck disable=SC2086
    measure "pano-$tag" "$pin" ffmpeg -hide_banner -nostats -y -i "$pano" -map 0:v -f null -
    echo "== [$tag] v360 stitching graph"
    # shellcheck disable=SC2086
    measure "v360-$tag" "$pin" ffmpeg -hide_banner -nostats -y $inputs -filter_complex "$graph" \
        -map "[v]" -map 0:a $x264 $aac "$work/v360-$tag.mp4"
    set +f
    echo "== [$tag] vellara stitch --renderer gl (first $gl_frames frames)"
    # shellcheck disable=SC2086
    measure "gl-$tag" "$pin" "$vellara" stitch --renderer gl --frames "$gl_frames" \
        --project "$rig/rig.pto" --output "$work/gl-$tag.mp4" $cams
}

load=$(cut -d" " -f1-3 /proc/loadavg)
run all ""
run two "taskset -c 0,1"

written() { sed -n 's/^wrote \([0-9]*\) frames.*/\1/p' "$work/$1.log"; }
# row NAME FRAMES LABEL: prints the row and sets fps_NAME and mem_NAME
row() {
    read -r t mem < "$work/$1.time"
    fps=$(echo "$2 / $t" | bc -l)
    printf '%-46s %8.1f s %8.2f fps %8.0f MB\n' "$3" "$t" "$fps" "$(echo "$mem / 1024" | bc -l)"
    eval "fps_$(echo "$1" | tr - _)=$fps"
    eval "mem_$(echo "$1" | tr - _)=$mem"
}
ratio() { printf '%-46s %8.2f\n' "$1" "$(echo "$2 / $3" | bc -l)"; }
for tag in all two; do
    echo
    cores=$(nproc)
    [ "$tag" = two ] && cores=2
    printf '%-46s %10s %12s %11s\n' "six ${size}^2 inputs, ${seconds} s, 4096x2048 H.264, $cores cores" "time" "rate" "peak RSS"
    row "cpu-$tag" "$(written "cpu-$tag")" "vellara stitch --renderer cpu ($(written "cpu-$tag") frames)"
    row "floor-$tag" "$frames" "codec floor (ffmpeg decode + encode panorama)"
    row "pano-$tag" "$frames" "  of which pano decode alone"
    row "v360-$tag" "$frames" "ffmpeg v360 + overlay graph"
    row "gl-$tag" "$(written "gl-$tag")" "vellara stitch --renderer gl ($(written "gl-$tag") frames)"
    eval "c=\$fps_cpu_$tag; f=\$fps_floor_$tag; v=\$fps_v360_$tag; g=\$fps_gl_$tag"
    eval "cm=\$mem_cpu_$tag; fm=\$mem_floor_$tag"
    ratio "rate cpu / codec floor (target >= 0.8)" "$c" "$f"
    ratio "rate cpu / v360 graph (target >= 3)" "$c" "$v"
    ratio "rate gl / codec floor" "$g" "$f"
    ratio "peak RSS cpu / codec floor (target <= 1.25)" "$cm" "$fm"
    sed -n "s/^per frame/cpu per frame/p; s/^threads/cpu threads/p" "$work/cpu-$tag.log"
done
echo "cores: $(nproc); load average before: $load"
