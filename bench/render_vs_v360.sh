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

# Each comparison is made twice: on every core of the machine, and on two cores (both
# processes pinned to CPUs 0 and 1, llvmpipe with LP_NUM_THREADS=2), as on a small CI runner.
# eng_render is timed with its passes cut to what the strips read (the default) and uncut.
two="taskset -c 0,1"
command -v taskset >/dev/null || { echo "taskset is needed for the two-core runs" >&2; exit 1; }

echo "== eng_render, six 1920 x 1920 cameras (median of 3), every core"
"$bin" --dump-frames="$work" --benchmark_min_time=2 --benchmark_repetitions=3 \
       --benchmark_report_aggregates_only=true | tee "$work/gpu.txt"
echo "== eng_render, two cores"
LP_NUM_THREADS=2 $two "$bin" --benchmark_filter='EngRender|WholePasses' --benchmark_min_time=2 \
       --benchmark_repetitions=3 --benchmark_report_aggregates_only=true | tee "$work/gpu2.txt"
wall() { awk -v name="$1" '$1 == name "/real_time_median" { print $2 }' "${2:-$work/gpu.txt}"; }
cpu() {
    awk -v name="$1" '$1 == name "/real_time_median" {
        for (i = 1; i <= NF; ++i) if ($i ~ /^process_cpu_ms=/) {
            v = substr($i, 16); k = (v ~ /k$/); sub(/k$/, "", v); print (k ? v * 1000 : v) } }' \
        "${2:-$work/gpu.txt}"
}
# v360 over all six inputs in one process; the difference between 11 and 1 frames per input
# leaves out start-up and the filter's one-off map building.
v360="v360=input=fisheye:output=equirect:ih_fov=200:iv_fov=200:w=4096:h=2048:interp=linear"
run_v360() {  # prints "wall_seconds cpu_seconds"; a second argument is a command to run it under
    loops=$1 wrap=${2:-}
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
    $wrap ffmpeg -hide_banner -nostats -benchmark "$@" -filter_complex "${graph%;}" $maps 2>&1 |
        sed -n 's/.*utime=\([0-9.]*\)s stime=\([0-9.]*\)s rtime=\([0-9.]*\)s.*/\3 \1 \2/p' |
        awk '{ print $1, $2 + $3 }'
    set +f
}
echo "== ffmpeg v360, the same six frames"
v360() {  # sets v360Wall and v360Cpu, ms per frame (10 frames more than one)
    under=${1:-}
    set -- $(run_v360 0 "$under")
    oneWall=$1 oneCpu=$2
    set -- $(run_v360 10 "$under")
    v360Wall=$(echo "($1 - $oneWall) * 100" | bc -l)
    v360Cpu=$(echo "($2 - $oneCpu) * 100" | bc -l)
}

row() { printf '%-48s %10.1f %10.1f\n' "$1" "$2" "$3"; }
ratio() { printf '%-48s %10.2f %10.2f\n' "$1" "$(echo "$2" | bc -l)" "$(echo "$3" | bc -l)"; }
bm() { row "$1" "$(wall "$2" "${3:-}")" "$(cpu "$2" "${3:-}")"; }

v360
printf '\n%-48s %10s %10s\n' "per output frame (six cameras), every core" "wall ms" "cpu ms"
bm "eng_render mono 4096 x 2048" BM_EngRenderMono4096x2048
bm "  uncut passes" BM_MonoWholePasses
bm "  column cut only" BM_MonoColumnCutOnly
bm "  level cut only" BM_MonoLevelCutOnly
bm "eng_render over-under 4096 x 4096" BM_EngRenderOverUnder4096x4096
bm "  uncut passes" BM_OverUnderWholePasses
for m in wall cpu; do
    eval "${m}Mono=\$($m BM_EngRenderMono4096x2048)"
    eval "${m}Whole=\$($m BM_MonoWholePasses)"
    eval "${m}NoStrips=\$($m BM_MonoWithoutStrips)"
    eval "${m}Mip=\$($m BM_MipmapChainsOnly)"
    eval "${m}Logo=\$($m BM_ClearAndLogoOnly)"
done
echo "uncut mono frame:"
row "  intermediate passes (whole)" "$(echo "$wallNoStrips - $wallMip - $wallLogo" | bc -l)" \
    "$(echo "$cpuNoStrips - $cpuMip - $cpuLogo" | bc -l)"
row "  mipmap generation (whole chains)" "$wallMip" "$cpuMip"
row "  strips" "$(echo "$wallWhole - $wallNoStrips" | bc -l)" "$(echo "$cpuWhole - $cpuNoStrips" | bc -l)"
row "  clear and logo" "$wallLogo" "$cpuLogo"
row "ffmpeg v360, six fisheye -> 4096 x 2048" "$v360Wall" "$v360Cpu"
ratio "ratio v360 / eng_render mono" "$v360Wall / $wallMono" "$v360Cpu / $cpuMono"
ratio "ratio v360 / eng_render mono, uncut" "$v360Wall / $wallWhole" "$v360Cpu / $cpuWhole"
ratio "ratio cut / uncut mono" "$wallMono / $wallWhole" "$cpuMono / $cpuWhole"

v360 "$two"
g2="$work/gpu2.txt"
printf '\n%-48s %10s %10s\n' "per output frame, two cores" "wall ms" "cpu ms"
bm "eng_render mono 4096 x 2048" BM_EngRenderMono4096x2048 "$g2"
bm "  uncut passes" BM_MonoWholePasses "$g2"
bm "eng_render over-under 4096 x 4096" BM_EngRenderOverUnder4096x4096 "$g2"
bm "  uncut passes" BM_OverUnderWholePasses "$g2"
row "ffmpeg v360, six fisheye -> 4096 x 2048" "$v360Wall" "$v360Cpu"
ratio "ratio v360 / eng_render mono" "$v360Wall / $(wall BM_EngRenderMono4096x2048 "$g2")" \
    "$v360Cpu / $(cpu BM_EngRenderMono4096x2048 "$g2")"
ratio "ratio v360 / eng_render mono, uncut" "$v360Wall / $(wall BM_MonoWholePasses "$g2")" \
    "$v360Cpu / $(cpu BM_MonoWholePasses "$g2")"
echo "cores: $(nproc); load average: $(cut -d' ' -f1-3 /proc/loadavg)"
