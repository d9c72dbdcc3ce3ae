#!/bin/sh
# End to end: `vellara stitch` (six 1920 x 1920 fisheye inputs at 30 frames a second, 10 s, to
# 4096 x 2048 H.264 mono with sound), beside FFmpeg baselines run on the same inputs in the
# same session, first on every core and then pinned to two (taskset -c 0,1), on two rigs:
#   still  the synthetic scene as the tests use it: a still picture, so that all but a few per
#          cent of the encoder's macroblocks are skipped and the codecs have little to do;
#   grain  the same videos with the temporal grain of a real sensor (ffmpeg's noise filter,
#          strength 3) at 40 Mbit/s a camera, what footage costs the decoders and the encoder.
# The contestants:
#   cpu    vellara stitch --renderer cpu: the overlapped pipeline on the CPU renderer;
#   floor  the codec floor: ffmpeg decoding the six inputs and encoding one 4096 x 2048 video
#          with the library's encoder settings (libx264 Main, veryfast, no B-frames, 0.25 bit
#          per pixel). The picture it encodes is the stitched panorama of the same inputs,
#          written by vellara beforehand and read back uncompressed, since x264's cost depends on
#          the picture (a black-padded camera frame encodes much faster than a panorama, and a
#          decoded re-encode, softer, about 20 % faster than the panorama itself) and reading
#          it costs next to nothing, so that the floor does the decoding and encoding alone;
#   v360   a stitching graph: v360 (fisheye to equirectangular) per camera with its alpha mask,
#          the six overlaid, encoded the same way;
#   gl     vellara stitch --renderer gl, for the record, on the still rig (its first GL_FRAMES
#          frames only, since it is slow on llvmpipe; its rate is per frame all the same).
# Each contestant runs ROUNDS times (default 2), the rounds in turns, and its fastest round
# counts, so that a burst of load on the machine does not decide a ratio. Frames per second and
# peak memory (maximum resident set) of each, the ratios the targets name, and vellara's
# per-stage split and thread split.
#   bench/pipeline_bench.sh [build folder] [work folder] [camera size] [seconds]
# RIGS="still grain" (the default) chooses the rigs. The uncompressed panoramas take
# 12.6 MB a frame in the work folder while the benchmark runs.
set -eu
build=${1:-build}
work=${2:-/tmp/vellara-pipeline-bench}
size=${3:-1920}
seconds=${4:-10}
gl_frames=${GL_FRAMES:-60}
rounds=${ROUNDS:-2}
rigs=${RIGS:-still grain}
vellara="$build/vellara"
rigtool="$build/bench/pipeline_rig"
for b in "$vellara" "$rigtool"; do
    [ -x "$b" ] || { echo "no $b: build the vellara and pipeline_rig targets first" >&2; exit 1; }
done
for t in taskset ffmpeg bc; do
    command -v $t >/dev/null || { echo "$t is needed" >&2; exit 1; }
done
mkdir -p "$work"
still="$work/rig-$size-$seconds"
if [ ! -f "$still/rig.pto" ] || [ ! -f "$still/yaws.txt" ]; then
    echo "== writing the still rig (six ${size} x ${size} cameras, ${seconds} s) into $still"
    mkdir -p "$still"
    "$rigtool" "$still" "$size" "$seconds" > "$still/yaws.txt.tmp"
    mv "$still/yaws.txt.tmp" "$still/yaws.txt"
fi
grain="$work/grain-$size-$seconds"
case " $rigs " in *" grain "*)
    if [ ! -f "$grain/rig.pto" ]; then
        echo "== writing the grain rig into $grain"
        mkdir -p "$grain"
        for i in 0 1 2 3 4 5; do
            ffmpeg -hide_banner -loglevel error -y -i "$still/cam$i.mp4" -vf noise=alls=3:allf=t \
                -c:v libx264 -preset veryfast -g 30 -bf 0 -b:v 40M -maxrate 40M -bufsize 40M \
                -c:a copy "$grain/cam$i.mp4"
        done
        cp "$still/rig.pto" "$grain/rig.pto.tmp"
        mv "$grain/rig.pto.tmp" "$grain/rig.pto"
    fi
esac
frames=$(echo "$seconds * 30 / 1" | bc)
bitrate=$(echo "30 * 4096 * 2048 / 4" | bc)
# The library's H.264 settings (media/platform/sink_writer.cpp): Main profile, the veryfast
# preset, no B-frames, the average rate held with a one-second buffer.
x264="-c:v libx264 -profile:v main -preset veryfast -bf 0 -b:v $bitrate -maxrate $bitrate -bufsize $bitrate -pix_fmt yuv420p"
aac="-c:a aac -ar 48000 -ac 2 -b:a 128k"
graph=""
n=0
while read -r path yaw; do
    graph="$graph[$n:v]v360=input=fisheye:output=equirect:ih_fov=200:iv_fov=200:yaw=$(echo "0 - $yaw" | bc -l):w=4096:h=2048:interp=linear:alpha_mask=1[c$n];"
    n=$((n + 1))
done < "$still/yaws.txt"
graph="${graph}color=c=black:s=4096x2048:r=30:d=$seconds[bg];[bg][c0]overlay=shortest=1[o0]"
for i in 1 2 3 4 5; do graph="$graph;[o$((i - 1))][c$i]overlay[o$i]"; done
graph="$graph;[o5]format=yuv420p[v]"

# measure NAME PIN COMMAND...: elapsed seconds and peak memory (kB) of the fastest round so far
# into $work/NAME.time
measure() {
    name=$1
    pin=$2
    shift 2
    # shellcheck disable=SC2086
    /usr/bin/time -f "%e %M" -o "$work/$name.round" $pin "$@" > "$work/$name.log" 2>&1 ||
        { echo "$name failed, see $work/$name.log" >&2; tail -20 "$work/$name.log" >&2; exit 1; }
    if [ ! -f "$work/$name.time" ] ||
        [ "$(echo "$(cut -d" " -f1 "$work/$name.round") < $(cut -d" " -f1 "$work/$name.time")" | bc)" = 1 ]; then
        mv "$work/$name.round" "$work/$name.time"
        cp "$work/$name.log" "$work/$name.best.log"
    fi
}

# run TAG PIN: every contestant on the rig in $dir under the same pinning, one after the other.
run() {
    tag=$1
    pin=$2
    echo "== [$tag] vellara stitch --renderer cpu"
    # shellcheck disable=SC2086
    measure "cpu-$tag" "$pin" "$vellara" stitch --renderer cpu --project "$dir/rig.pto" \
        --output "$work/cpu-$tag.mp4" $cams
    echo "== [$tag] codec floor: ffmpeg decoding six inputs, encoding the 4096 x 2048 panorama"
    set -f
    # shellcheck disable=SC2086
    measure "floor-$tag" "$pin" ffmpeg -hide_banner -nostats -y $inputs -i "$pano" \
        -map 6:v -map 0:a $x264 $aac "$work/floor-$tag.mp4" $nulls
    echo "== [$tag] v360 stitching graph"
    # shellcheck disable=SC2086
    measure "v360-$tag" "$pin" ffmpeg -hide_banner -nostats -y $inputs -filter_complex "$graph" \
        -map "[v]" -map 0:a $x264 $aac "$work/v360-$tag.mp4"
    set +f
    if [ "$rigname" = still ] && [ ! -f "$work/gl-$tag.time" ]; then
        echo "== [$tag] vellara stitch --renderer gl (first $gl_frames frames)"
        # shellcheck disable=SC2086
        measure "gl-$tag" "$pin" "$vellara" stitch --renderer gl --frames "$gl_frames" \
            --project "$dir/rig.pto" --output "$work/gl-$tag.mp4" $cams
    fi
}

written() { sed -n 's/^wrote \([0-9]*\) frames.*/\1/p' "$work/$1.best.log"; }
# row NAME FRAMES LABEL: prints the row and sets fps_NAME and mem_NAME
row() {
    read -r t mem < "$work/$1.time"
    fps=$(echo "$2 / $t" | bc -l)
    printf '%-46s %8.1f s %8.2f fps %8.0f MB\n' "$3" "$t" "$fps" "$(echo "$mem / 1024" | bc -l)"
    eval "fps_$(echo "$1" | tr - _)=$fps"
    eval "mem_$(echo "$1" | tr - _)=$mem"
}
ratio() { printf '%-46s %8.2f\n' "$1" "$(echo "$2 / $3" | bc -l)"; }

load=$(cut -d" " -f1-3 /proc/loadavg)
report=""
for rigname in $rigs; do
    case $rigname in
        still) dir=$still ;;
        grain) dir=$grain ;;
        *) echo "unknown rig $rigname (still, grain)" >&2; exit 2 ;;
    esac
    cams=$(for i in 0 1 2 3 4 5; do printf '%s ' "$dir/cam$i.mp4"; done)
    inputs=""
    for i in 0 1 2 3 4 5; do inputs="$inputs -i $dir/cam$i.mp4"; done
    nulls=""
    for i in 0 1 2 3 4 5; do nulls="$nulls -map $i:v -f null -"; done
    pano="$work/pano-$rigname.y4m"
    echo "== [$rigname] the floor's picture: the stitched panorama, uncompressed"
    # shellcheck disable=SC2086
    "$vellara" stitch --renderer cpu --codec nv12 --audio none --project "$dir/rig.pto" \
        --output "$work/pano-$rigname.avi" $cams > "$work/pano-$rigname.log" 2>&1 ||
        { echo "the panorama failed, see $work/pano-$rigname.log" >&2; exit 1; }
    ffmpeg -hide_banner -loglevel error -y -i "$work/pano-$rigname.avi" -pix_fmt yuv420p "$pano"
    rm -f "$work/pano-$rigname.avi"
    for tag in all two; do rm -f "$work/cpu-$rigname-$tag.time" "$work/floor-$rigname-$tag.time" \
        "$work/v360-$rigname-$tag.time" "$work/gl-$rigname-$tag.time"; done
    r=1
    while [ "$r" -le "$rounds" ]; do
        echo "== [$rigname] round $r of $rounds"
        run "$rigname-all" ""
        run "$rigname-two" "taskset -c 0,1"
        r=$((r + 1))
    done
    rm -f "$pano"
    for tag in all two; do
        cores=$(nproc)
        [ "$tag" = two ] && cores=2
        key="$rigname-$tag"
        report="$report
$(
        printf '%-46s %10s %12s %11s\n' "$rigname rig: six ${size}^2 inputs, ${seconds} s, 4096x2048 H.264, $cores cores" "time" "rate" "peak RSS"
        row "cpu-$key" "$(written "cpu-$key")" "vellara stitch --renderer cpu ($(written "cpu-$key") frames)"
        row "floor-$key" "$frames" "codec floor (ffmpeg decode + encode panorama)"
        row "v360-$key" "$frames" "ffmpeg v360 + overlay graph"
        [ -f "$work/gl-$key.time" ] && row "gl-$key" "$(written "gl-$key")" "vellara stitch --renderer gl ($(written "gl-$key") frames)"
        k=$(echo "$key" | tr - _)
        eval "c=\$fps_cpu_$k; f=\$fps_floor_$k; v=\$fps_v360_$k; cm=\$mem_cpu_$k; fm=\$mem_floor_$k"
        ratio "rate cpu / codec floor (target >= 0.8)" "$c" "$f"
        ratio "rate cpu / v360 graph (target >= 3)" "$c" "$v"
        if [ -f "$work/gl-$key.time" ]; then
            eval "g=\$fps_gl_$k"
            ratio "rate gl / codec floor" "$g" "$f"
        fi
        ratio "peak RSS cpu / codec floor (target <= 1.25)" "$cm" "$fm"
        sed -n "s/^per frame/cpu per frame/p; s/^threads/cpu threads/p" "$work/cpu-$key.best.log"
)
"
    done
done
echo "$report"
echo "cores: $(nproc); rounds: $rounds (the fastest of each counts); load average before: $load"
