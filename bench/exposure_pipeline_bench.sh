#!/bin/sh
# What tracked exposure costs end to end: `vellara stitch --renderer cpu` on the standard rig
# of bench/pipeline_bench.sh (six 1920 x 1920 fisheye inputs, 30 frames a second, to 4096 x
# 2048 H.264), with --exposure off and with --exposure auto, run in turns (off, auto, off,
# auto) in one session so that both see the same machine. Prints each run's rate and the
# ratio of auto's mean rate to off's.
#   bench/exposure_pipeline_bench.sh [build folder] [work folder] [camera size] [seconds]
# RIG=folder uses a rig written before (by this script or bench/pipeline_bench.sh).
set -eu
build=${1:-build}
work=${2:-/tmp/vellara-exposure-bench}
size=${3:-1920}
seconds=${4:-10}
vellara="$build/vellara"
rigtool="$build/bench/pipeline_rig"
for b in "$vellara" "$rigtool"; do
    [ -x "$b" ] || { echo "no $b: build the vellara and pipeline_rig targets first" >&2; exit 1; }
done
mkdir -p "$work"
rig=${RIG:-$work/rig-$size-$seconds}
if [ ! -f "$rig/rig.pto" ] || [ ! -f "$rig/yaws.txt" ]; then
    echo "== writing the rig (six ${size} x ${size} cameras, ${seconds} s) into $rig"
    mkdir -p "$rig"
    "$rigtool" "$rig" "$size" "$seconds" > "$rig/yaws.txt.tmp"
    mv "$rig/yaws.txt.tmp" "$rig/yaws.txt"
fi
cams=$(for i in 0 1 2 3 4 5; do printf '%s ' "$rig/cam$i.mp4"; done)

# run NAME MODE: one stitch, its elapsed seconds into $work/NAME.time
run() {
    # shellcheck disable=SC2086
    /usr/bin/time -f "%e" -o "$work/$1.time" "$vellara" stitch --renderer cpu --exposure "$2" \
        --project "$rig/rig.pto" --output "$work/$1.mp4" $cams > "$work/$1.log" 2>&1 ||
        { echo "$1 failed, see $work/$1.log" >&2; tail -20 "$work/$1.log" >&2; exit 1; }
}
fps() {
    frames=$(sed -n 's/^wrote \([0-9]*\) frames.*/\1/p' "$work/$1.log")
    echo "$frames / $(cat "$work/$1.time")" | bc -l
}
for turn in 1 2; do
    for mode in off auto; do
        echo "== turn $turn: --exposure $mode"
        run "exposure-$mode-$turn" "$mode"
        printf '   %.2f fps\n' "$(fps "exposure-$mode-$turn")"
    done
done
off=$(echo "($(fps exposure-off-1) + $(fps exposure-off-2)) / 2" | bc -l)
auto=$(echo "($(fps exposure-auto-1) + $(fps exposure-auto-2)) / 2" | bc -l)
printf 'mean rate: off %.2f fps, auto %.2f fps; auto / off %.3f\n' "$off" "$auto" "$(echo "$auto / $off" | bc -l)"
grep -h "^exposure" "$work/exposure-auto-2.log" || true
