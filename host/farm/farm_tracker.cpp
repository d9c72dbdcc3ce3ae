// Segment states and the time left, from the rate at which segments have finished.
#include "host/farm/farm_tracker.h"

#include <cmath>
#include <cstdio>

namespace vellara::host {

// Keeps one state and one attempt count per segment, both indexed by segment number, and changes
// them only when the caller reports a start or an end. finished settles each attempt as Done, as
// Waiting for another run, or as Failed. progress counts the states and derives the time left from
// the time since the first start, and formatFarmProgress makes the line of it. Times come from the
// caller, in seconds of one clock.
FarmTracker::FarmTracker(int32_t segments, int32_t retries)
    : states_(static_cast<size_t>(segments), SegmentState::Waiting),
      attempts_(static_cast<size_t>(segments), 0),
      retries_(retries) {}

void FarmTracker::started(int32_t k, double now) {
    // Reporting a segment that already runs changes nothing, so the same start may be reported
    // repeatedly.
    if (states_[k] != SegmentState::Running) ++attempts_[k];
    states_[k] = SegmentState::Running;
    if (firstStart_ < 0) firstStart_ = now;
}

bool FarmTracker::finished(int32_t k, bool succeeded, double now) {
    if (firstStart_ < 0) firstStart_ = now;
    // An attempt counts even when its start was never seen (a scheduler that ran and ended
    // it between two looks).
    if (states_[k] != SegmentState::Running) ++attempts_[k];
    if (succeeded) {
        states_[k] = SegmentState::Done;
        return false;
    }
    // With retries_ 1, the first failure has 1 attempt and waits again; the second has 2 and is
    // final.
    if (attempts_[k] <= retries_) {
        states_[k] = SegmentState::Waiting;
        ++retried_;
        return true;
    }
    states_[k] = SegmentState::Failed;
    return false;
}

bool FarmTracker::allDone() const {
    for (SegmentState s : states_)
        if (s != SegmentState::Done) return false;
    return true;
}

int32_t FarmTracker::failedForGood() const {
    for (size_t k = 0; k < states_.size(); ++k)
        if (states_[k] == SegmentState::Failed) return static_cast<int32_t>(k);
    return -1;
}

FarmProgress FarmTracker::progress(double now) const {
    FarmProgress p;
    for (SegmentState s : states_) {
        switch (s) {
        case SegmentState::Done: ++p.done; break;
        case SegmentState::Failed: ++p.failed; break;
        case SegmentState::Running: ++p.running; break;
        case SegmentState::Waiting: ++p.waiting; break;
        }
    }
    // Segments finish at about the rate they have finished so far, however many run at once.
    if (p.done > 0 && p.done < segments() && firstStart_ >= 0 && now > firstStart_) {
        // With 3 of 7 done after 60 s, the rate is 0.05 per second and the other 4 need about 80
        // s.
        const double rate = p.done / (now - firstStart_);
        p.secondsLeft = (segments() - p.done) / rate;
    }
    p.retried = retried_;
    return p;
}

std::string formatFarmProgress(const FarmProgress& p) {
    char text[160];
    int n = std::snprintf(text, sizeof text, "segments: %d done, %d failed, %d running, %d waiting", p.done,
                          p.failed, p.running, p.waiting);
    // snprintf returns the length it wanted, so n is checked before it serves as an offset.
    if (p.retried > 0 && n < static_cast<int>(sizeof text))
        n += std::snprintf(text + n, sizeof text - n, " (%d run again)", p.retried);
    if (p.secondsLeft >= 0 && n < static_cast<int>(sizeof text)) {
        // Rounding comes before the split, so 59.6 s reads as 1 min 0 s.
        const long s = std::lround(p.secondsLeft);
        if (s >= 60)
            std::snprintf(text + n, sizeof text - n, "; about %ld min %ld s left", s / 60, s % 60);
        else
            std::snprintf(text + n, sizeof text - n, "; about %ld s left", s);
    }
    return text;
}

}  // namespace vellara::host
