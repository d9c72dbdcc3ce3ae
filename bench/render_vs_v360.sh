#!/bin/sh
# eng_render (GPU, llvmpipe) against FFmpeg's v360 filter (CPU) turning the same six 1920 x 1920
# fisheye frames into 4096 x 2048 equirectangular pictures, measured side by side in one run.
#   bench/render_vs_v360.sh [build folder]
set -eu
build=${1:-build}
bin="$build/bench/render_bench"
[ -x "$bin" ] || { echo "no $bin: build the render_bench target first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

echo "== eng_render, six 1920 x 1920 cameras (median of 3)"
"$bin" --dump-frames="$work" --benchmark_min_time=2 --benchmark_repetitions=3 \
       --benchmark_report_aggregates_only=true | tee "$work/gpu.txt"
median() { awk -v name="$1" '$1 == name "/real_time_median" { print $2 }' "$work/gpu.txt"; }
mono=$(median BM_EngRenderMono4096x2048)
overUnder=$(median BM_EngRenderOverUnder4096x4096)
noStrips=$(median BM_MonoWithoutStrips)
mipmaps=$(median BM_MipmapChainsOnly)
logo=$(median BM_ClearAndLogoOnly)

# v360 over all six inputs in one process; the difference between 11 and 1 frames per input
# leaves out start-up and the filter's one-off map building.
v360="v360=input=fisheye:output=equirect:ih_fov=200:iv_fov=200:w=4096:h=2048:interp=linear"
run_v360() {
    loops=$1
    set --
    graph=""
    maps=""
    for i in 0 1 2 3 4 5; do
        set -- "$@" -f rawvideo -pix_fmt nv12 -s 1920x1920 -framerate 25 -stream_loop "$loops" \
               -i "$work/camera_$i.nv12"
        graph="$graph[$i:v]$v360[o$i];"
        maps="$maps -map [o$i] -f null -"
    done
    start=$(date +%s.%N)
    set -f  # the stream labels are not file patterns
    # shellcheck disable=SC2086
    ffmpeg -hide_banner -loglevel error -nostats "$@" -filter_complex "${graph%;}" $maps
    set +f
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}
echo "== ffmpeg v360, the same six frames"
one=$(run_v360 0)
eleven=$(run_v360 10)
cpu=$(echo "($eleven - $one) * 1000 / 10" | bc -l)

strips=$(echo "$mono - $noStrips" | bc -l)
passes=$(echo "$noStrips - $mipmaps - $logo" | bc -l)
printf '\n%-48s %10s\n' "per output frame (six cameras)" "ms"
printf '%-48s %10.1f\n' "eng_render mono 4096 x 2048" "$mono"
printf '%-48s %10.1f\n' "eng_render over-under 4096 x 4096" "$overUnder"
printf '%-48s %10.1f\n' "  intermediate passes (mono)" "$passes"
printf '%-48s %10.1f\n' "  mipmap generation (mono)" "$mipmaps"
printf '%-48s %10.1f\n' "  strips (mono)" "$strips"
printf '%-48s %10.1f\n' "  clear and logo (mono)" "$logo"
printf '%-48s %10.1f\n' "ffmpeg v360, six fisheye -> 4096 x 2048 (CPU)" "$cpu"
printf '%-48s %10.2f\n' "ratio v360 / eng_render mono" "$(echo "$cpu / $mono" | bc -l)"
printf '%-48s %10.2f\n' "ratio v360 / eng_render over-under" "$(echo "$cpu / $overUnder" | bc -l)"
echo "cores: $(nproc)"
