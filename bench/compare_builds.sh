#!/bin/sh
# Two builds of vellara side by side on the pipeline benchmark's still rig (six 1920 x 1920
# inputs of 10 s to 4096 x 2048 H.264): the same stitch by each, in turns, ROUNDS rounds, on
# every core and pinned to two (taskset -c 0,1). Prints each build's fastest and median time
# and the ratio of their rates (B against A), for changes that must not cost speed.
#   bench/compare_builds.sh BUILD_A BUILD_B [work folder]
# RENDERER=cpu|gl (default cpu); FRAMES=N limits the frames (default: all; GL is slow on
# llvmpipe, so give it a few dozen).
set -eu
a=$1
b=$2
work=${3:-/tmp/vellara-compare-builds}
rounds=${ROUNDS:-3}
renderer=${RENDERER:-cpu}
for build in "$a" "$b"; do
    [ -x "$build/vellara" ] || { echo "no $build/vellara" >&2; exit 1; }
done
rigtool="$b/bench/pipeline_rig"
[ -x "$rigtool" ] || rigtool="$a/bench/pipeline_rig"
mkdir -p "$work"
rig="$work/rig-1920-10"
if [ ! -f "$rig/rig.pto" ]; then
    mkdir -p "$rig"
    "$rigtool" "$rig" 1920 10 > "$rig/yaws.txt"
fi
cams=""
for i in 0 1 2 3 4 5; do cams="$cams $rig/cam$i.mp4"; done
limit=""
[ -n "${FRAMES:-}" ] && limit="--frames $FRAMES"

# one BUILD PIN: the stitch's elapsed seconds
one() {
    # shellcheck disable=SC2086
    /usr/bin/time -f "%e" -o "$work/round.time" $2 "$1/vellara" stitch --renderer "$renderer" $limit \
        --project "$rig/rig.pto" --output "$work/out.mp4" $cams > "$work/round.log" 2>&1 ||
        { echo "the stitch of $1 failed:" >&2; tail -5 "$work/round.log" >&2; exit 1; }
    cat "$work/round.time"
}

# stats FILE: "fastest median" of the times in FILE
stats() { sort -n "$1" | awk '{ t[NR] = $1 } END { m = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2; printf "%.2f %.2f", t[1], m }'; }

for pin in "" "taskset -c 0,1"; do
    label=${pin:-"every core"}
    : > "$work/a.times"
    : > "$work/b.times"
    r=0
    while [ $r -lt "$rounds" ]; do
        # The order alternates, so that neither build always runs on a machine the other warmed.
        if [ $((r % 2)) -eq 0 ]; then
            one "$a" "$pin" >> "$work/a.times"; one "$b" "$pin" >> "$work/b.times"
        else
            one "$b" "$pin" >> "$work/b.times"; one "$a" "$pin" >> "$work/a.times"
        fi
        r=$((r + 1))
    done
    set -- $(stats "$work/a.times") $(stats "$work/b.times")
    printf '%s, --renderer %s: A fastest %s s median %s s; B fastest %s s median %s s; B/A rate, fastest %.3f, median %.3f\n' \
        "$label" "$renderer" "$1" "$2" "$3" "$4" "$(echo "$1 / $3" | bc -l)" "$(echo "$2 / $4" | bc -l)"
done
