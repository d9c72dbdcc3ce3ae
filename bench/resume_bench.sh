#!/bin/sh
# Resuming an interrupted stitch on the pipeline rig (six 1920 x 1920 fisheye inputs at 30
# frames a second, written by bench/pipeline_rig, to 4096 x 2048 H.264 mono with sound, CPU
# renderer): a stitch is killed (SIGKILL) at about a third of its frames, then
# `vellara stitch --resume` with the same arguments completes it. The figures:
#   first frame  seconds from the resume's start to its first frame written (progress line
#                "frame 1/"), which includes reading the killed file's packets, --sync, the
#                rig and the seek of every input to the first missing frame (target: < 5 s);
#   join         the join of the kept frames and the rest, with the sound, as the resume's
#                last line reports it;
#   whole resume its wall time, beside the uninterrupted stitch's.
#   bench/resume_bench.sh [build folder] [work folder] [camera size] [seconds] [kill after seconds]
set -eu
build=${1:-build}
work=${2:-/tmp/vellara-resume-bench}
size=${3:-1920}
seconds=${4:-10}
kill_after=${5:-}
vellara="$build/vellara"
rigtool="$build/bench/pipeline_rig"
for b in "$vellara" "$rigtool"; do
    [ -x "$b" ] || { echo "no $b: build the vellara and pipeline_rig targets first" >&2; exit 1; }
done
mkdir -p "$work"
dir="$work/rig"
if [ ! -f "$dir/rig.pto" ]; then
    mkdir -p "$dir"
    echo "== writing the rig (six ${size}^2 inputs of $seconds s) to $dir"
    "$rigtool" "$dir" "$size" "$seconds" > /dev/null
fi
cams=""
for i in 0 1 2 3 4 5; do cams="$cams $dir/cam$i.mp4"; done
out="$work/resumed.mp4"
# shellcheck disable=SC2086
set -- stitch --renderer cpu --size 4096x2048 --sync 2 --project "$dir/rig.pto" --output "$out" $cams

python3 - "$vellara" "$kill_after" "$@" <<'PY'
import os, re, signal, subprocess, sys, time
vellara, kill_after, args = sys.argv[1], sys.argv[2], sys.argv[3:]
out = args[args.index("--output") + 1]

def run_whole():
    if os.path.exists(out): os.remove(out)
    t = time.monotonic()
    subprocess.run([vellara] + args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.monotonic() - t

whole = run_whole()
after = float(kill_after) if kill_after else whole / 3
os.remove(out)
p = subprocess.Popen([vellara] + args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
time.sleep(after)
p.send_signal(signal.SIGKILL)
p.wait()

t0 = time.monotonic()
p = subprocess.Popen([vellara] + args + ["--resume"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
first = None
err_lines = []
for line in p.stderr:
    err_lines.append(line)
    if first is None and re.match(r"frame 1/", line):
        first = time.monotonic() - t0
out_text = p.stdout.read()
p.wait()
total = time.monotonic() - t0
if p.returncode != 0:
    sys.stderr.write("".join(err_lines) + out_text)
    sys.exit("the resume failed")
kept = re.search(r"kept (\d+) frames, stitched (\d+), joined in ([0-9.]+) s", out_text)
print("uninterrupted stitch        %7.2f s" % whole)
print("killed after                %7.2f s" % after)
if kept:
    print("frames kept / stitched      %7s / %s" % (kept.group(1), kept.group(2)))
print("resume: first frame after   %7.2f s  (target < 5 s)" % (first if first is not None else float("nan")))
if kept:
    print("resume: join                %7.2f s" % float(kept.group(3)))
print("resume: whole               %7.2f s" % total)
PY
