// The long run's verdicts on what it sampled, as plain functions of the samples: resident
// memory flat after the warm-up, and counts of live objects that do not change.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vellara::bench {

struct RssSample {
    int64_t frame;  // frames drawn when sampled
    int64_t bytes;  // resident set size
};

struct Verdict {
    bool failed = false;
    std::vector<std::string> lines;  // one per check, "ok: ..." or "FAIL: ..."
    void fail(const std::string& why) {
        failed = true;
        lines.push_back("FAIL: " + why);
    }
    void pass(const std::string& what) { lines.push_back("ok: " + what); }
};

// Growth of the resident set from the first sample at or after `warmUp` frames to the last
// one must stay under `boundBytes`; it needs at least one later sample to judge.
void checkFlatMemory(const std::vector<RssSample>& curve, int64_t warmUp, int64_t boundBytes,
                     Verdict& v);

// From the first sample at or after `warmUp` frames on, `counts[i]` (taken with `curve[i]`)
// stays what it was there: a count that grows while frames repeat is a leak.
void checkSteadyCounts(const std::string& what, const std::vector<RssSample>& curve,
                       const std::vector<int64_t>& counts, int64_t warmUp, Verdict& v);

}  // namespace vellara::bench
