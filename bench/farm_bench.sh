#!/bin/sh
# Segments side by side on this machine: `vellara farm --scheduler local` with 1, 2 and 4 jobs
# against one plain `vellara stitch`, on the pipeline benchmark's rig (six fisheye inputs,
# 4096 x 2048 H.264 mono with sound), each run on all cores and again pinned to two. Prints the
# wall time of each, the speed-up over the plain stitch of the same cores, and the cost of the
# planning step and of the join (from the farm's own lines).
#   bench/farm_bench.sh [build folder] [work folder] [camera size] [seconds] [segments]
set -eu
build=${1:-build}
work=${2:-/tmp/vellara-farm-bench}
size=${3:-1920}
seconds=${4:-10}
segments=${5:-8}
vellara="$build/vellara"
rigtool="$build/bench/pipeline_rig"
for b in "$vellara" "$rigtool"; do
    [ -x "$b" ] || { echo "no $b: build the vellara and pipeline_rig targets first" >&2; exit 1; }
done
vellara=$(readlink -f "$vellara")
mkdir -p "$work"
rig="$work/rig-$size-$seconds"
if [ ! -f "$rig/rig.pto" ]; then
    echo "== writing the rig (six ${size} x ${size} cameras, ${seconds} s) into $rig"
    mkdir -p "$rig"
    "$rigtool" "$rig" "$size" "$seconds" > "$rig/yaws.txt"
fi
inputs=$(for i in 0 1 2 3 4 5; do echo "$rig/cam$i.mp4"; done)
all=$(nproc)

# run NAME CPUS COMMAND...: wall seconds into $work/NAME.time, its output into $work/NAME.log
run() {
    name=$1
    cpus=$2
    shift 2
    start=$(date +%s.%N)
    taskset -c "$cpus" "$@" > "$work/$name.log" 2>&1 ||
        { echo "$name failed, see $work/$name.log" >&2; tail "$work/$name.log" >&2; exit 1; }
    echo "$(date +%s.%N) - $start" | bc -l > "$work/$name.time"
}

load=$(cut -d" " -f1-3 /proc/loadavg)
for cores in all two; do
    if [ "$cores" = all ]; then cpus="0-$((all - 1))"; else cpus="0,1"; fi
    echo "== $cores cores ($cpus)"
    # shellcheck disable=SC2086
    run "stitch-$cores" "$cpus" "$vellara" stitch --project "$rig/rig.pto" --output "$work/stitch-$cores.mp4" $inputs
    for jobs in 1 2 4; do
        # shellcheck disable=SC2086
        run "farm$jobs-$cores" "$cpus" "$vellara" farm --scheduler local --jobs "$jobs" --segments "$segments" \
            --project "$rig/rig.pto" --output "$work/farm$jobs-$cores.mp4" $inputs
    done
done

frames=$(sed -n 's/^wrote \([0-9]*\) frames.*/\1/p' "$work/stitch-all.log")
echo
echo "six ${size}^2 inputs, ${seconds} s ($frames frames) to 4096 x 2048 H.264, $segments segments"
printf '%-34s %10s %9s %10s %9s\n' "" "time" "speed-up" "planning" "join"
for cores in all two; do
    base=$(cat "$work/stitch-$cores.time")
    printf '%-34s %8.1f s %9s\n' "vellara stitch, $cores cores" "$base" "1.00"
    for jobs in 1 2 4; do
        t=$(cat "$work/farm$jobs-$cores.time")
        plan=$(sed -n 's/^planned .* in \([0-9.]*\) s;.*/\1/p' "$work/farm$jobs-$cores.log")
        join=$(sed -n 's/^joined .* in \([0-9.]*\) s .*/\1/p' "$work/farm$jobs-$cores.log")
        printf '%-34s %8.1f s %9.2f %8.2f s %7.2f s\n' "farm --jobs $jobs, $cores cores" "$t" \
            "$(echo "$base / $t" | bc -l)" "$plan" "$join"
    done
done
echo "cores: $all; load average before: $load"
