// The verdicts of the long run, on sampled values only.
#include "bench/long_run/long_run_checks.h"

#include <algorithm>
#include <cstdio>

namespace vellara::bench {
namespace {

// Index of the first sample taken at or after the warm-up, or curve.size().
size_t firstAfterWarmUp(const std::vector<RssSample>& curve, int64_t warmUp) {
    // The scan stops at the first qualifying frame, so the callers' treatment of everything behind
    // it as warmed up relies on samples in ascending frame order. Frames 0, 100, 200 with a
    // warm-up of 100 give index 1.
    size_t i = 0;
    while (i < curve.size() && curve[i].frame < warmUp) ++i;
    return i;
}

// The byte count is signed, so a shrinking resident set prints as negative growth; 1572864 bytes
// print as 1.50 MiB.
std::string mib(int64_t bytes) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f MiB", double(bytes) / (1024.0 * 1024.0));
    return buf;
}

}  // namespace

void checkFlatMemory(const std::vector<RssSample>& curve, int64_t warmUp, int64_t boundBytes,
                     Verdict& v) {
    const size_t ref = firstAfterWarmUp(curve, warmUp);
    // Also catches an empty curve and one that ends before the warm-up, so the indexing and back()
    // below always have a sample to read.
    if (ref + 1 >= curve.size()) {
        v.fail("resident memory: no two samples from frame " + std::to_string(warmUp) + " on to compare");
        return;
    }
    const RssSample& from = curve[ref];
    const RssSample& to = curve.back();
    // The peak is taken from the reference sample on and is reported, not judged: a spike that has
    // gone by the last sample does not fail the check.
    int64_t peak = from.bytes;
    for (size_t i = ref; i < curve.size(); ++i) peak = std::max(peak, curve[i].bytes);
    const std::string what = "resident memory " + mib(curve.front().bytes) + " at frame " +
                             std::to_string(curve.front().frame) + ", " + mib(from.bytes) +
                             " at frame " + std::to_string(from.frame) + ", " + mib(to.bytes) +
                             " at frame " + std::to_string(to.frame) + " (peak " + mib(peak) +
                             "); growth " + mib(to.bytes - from.bytes) + ", bound " + mib(boundBytes);
    // The bound is exclusive. With a bound of 8 MiB, growth from 100 to 107 MiB passes and growth
    // to 108 MiB fails.
    if (to.bytes - from.bytes < boundBytes)
        v.pass(what);
    else
        v.fail(what);
}

void checkSteadyCounts(const std::string& what, const std::vector<RssSample>& curve,
                       const std::vector<int64_t>& counts, int64_t warmUp, Verdict& v) {
    const size_t ref = firstAfterWarmUp(curve, warmUp);
    // One index reads both vectors below, so lists of unequal length are a failed check too.
    if (ref + 1 >= curve.size() || counts.size() != curve.size()) {
        v.fail(what + ": no two samples from frame " + std::to_string(warmUp) + " on to compare");
        return;
    }
    // Each count is compared with the reference, not with its neighbour, and a drop fails like a
    // rise. Counts 5, 9, 9, 10 with the reference at index 1 fail at index 3, as 9 against 10.
    for (size_t i = ref + 1; i < curve.size(); ++i)
        if (counts[i] != counts[ref]) {
            v.fail(what + ": " + std::to_string(counts[ref]) + " live at frame " +
                   std::to_string(curve[ref].frame) + ", " + std::to_string(counts[i]) + " at frame " +
                   std::to_string(curve[i].frame));
            return;
        }
    v.pass(what + ": " + std::to_string(counts[ref]) + " live from frame " +
           std::to_string(curve[ref].frame) + " to " + std::to_string(curve.back().frame));
}

}  // namespace vellara::bench
