#!/bin/sh
# eng_render (GPU, llvmpipe) against FFmpeg's v360 filter (CPU) turning the same six 1920 x 1920
# fisheye frames into 4096 x 2048 equirectangular pictures, measured side by side in one run.
# Both wall-clock time and CPU time of the whole process (every thread) are given per frame:
# on a shared machine the CPU time is the steadier figure.
#   bench/render_vs_v360.sh [build folder]
set -eu
build=${1:-build}
bin="$build/bench/render_bench"
[ -x "$bin" ] || { echo "no $bin: build the render_bench target first" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed for the comparison" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

echo "== eng_render, six 1920 x 1920 cameras (median of 3)"
"$bin" --dump-frames="$work" --benchmark_min_time=2 --benchmark_repetitions=3 \
       --benchmark_report_aggregates_only=true | tee "$work/gpu.txt"
wall() { awk -v name="$1" '$1 == name "/real_time_median" { print $2 }' "$work/gpu.txt"; }
cpu() {
    awk -v name="$1" '$1 == name "/real_time_median" {
        for (i = 1; i <= NF; ++i) if ($i ~ /^process_cpu_ms=/) {
            v = substr($i, 16); k = (v ~ /k$/); sub(/k$/, "", v); print (k ? v * 1000 : v) } }' \
        "$work/gpu.txt"
}

# v360 over all six inputs in one process; the difference between 11 and 1 frames per input
# leaves out start-up and the filter's one-off map building.
v360="v360=input=fisheye:output=equirect:ih_fov=200:iv_fov=200:w=4096:h=2048:interp=linear"
run_v360() {  # prints "wall_seconds cpu_seconds"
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
    set -f  # the stream labels are not file patterns
    # shellcheck disable=SC2086
    ffmpeg -hide_banner -nostats -benchmark "$@" -filter_complex "${graph%;}" $maps 2>&1 |
        sed -n 's/.*utime=\([0-9.]*\)s stime=\([0-9.]*\)s rtime=\([0-9.]*\)s.*/\3 \1 \2/p' |
        awk '{ print $1, $2 + $3 }'
    set +f
}
echo "== ffmpeg v360, the same six frames"
set -- $(run_v360 0)
oneWall=$1 oneCpu=$2
set -- $(run_v360 10)
v360Wall=$(echo "($1 - $oneWall) * 100" | bc -l)   # ms per frame: 10 frames more
v360Cpu=$(echo "($2 - $oneCpu) * 100" | bc -l)

row() { printf '%-44s %10.1f %10.1f\n' "$1" "$2" "$3"; }
printf '\n%-44s %10s %10s\n' "per output frame (six cameras)" "wall ms" "cpu ms"
row "eng_render mono 4096 x 2048" "$(wall BM_EngRenderMono4096x2048)" "$(cpu BM_EngRenderMono4096x2048)"
row "eng_render over-under 4096 x 4096" "$(wall BM_EngRenderOverUnder4096x4096)" \
    "$(cpu BM_EngRenderOverUnder4096x4096)"
for m in wall cpu; do
    eval "${m}Mono=\$($m BM_EngRenderMono4096x2048)"
    eval "${m}NoStrips=\$($m BM_MonoWithoutStrips)"
    eval "${m}Mip=\$($m BM_MipmapChainsOnly)"
    eval "${m}Logo=\$($m BM_ClearAndLogoOnly)"
done
row "  intermediate passes" "$(echo "$wallNoStrips - $wallMip - $wallLogo" | bc -l)" \
    "$(echo "$cpuNoStrips - $cpuMip - $cpuLogo" | bc -l)"
row "  mipmap generation" "$wallMip" "$cpuMip"
row "  strips" "$(echo "$wallMono - $wallNoStrips" | bc -l)" "$(echo "$cpuMono - $cpuNoStrips" | bc -l)"
row "  clear and logo" "$wallLogo" "$cpuLogo"
row "ffmpeg v360, six fisheye -> 4096 x 2048" "$v360Wall" "$v360Cpu"
printf '%-44s %10.2f %10.2f\n' "ratio v360 / eng_render mono" \
    "$(echo "$v360Wall / $wallMono" | bc -l)" "$(echo "$v360Cpu / $cpuMono" | bc -l)"
echo "cores: $(nproc); load average: $(cut -d' ' -f1-3 /proc/loadavg)"
