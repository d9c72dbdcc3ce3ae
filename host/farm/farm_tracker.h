// The follower of a job's segments on any scheduler: which segment is waiting, running, done
// or failed, which failed one runs again (up to the retries), when the job has failed for
// good, and the progress line with the time left.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vellara::host {

enum class SegmentState { Waiting, Running, Done, Failed };

struct FarmProgress {
    int32_t done = 0, failed = 0, running = 0, waiting = 0;
    int32_t retried = 0;       // attempts run again so far
    double secondsLeft = -1;   // -1 while no segment has finished
};

class FarmTracker {
public:
    // `retries`: how often one segment may run again after failing.
    FarmTracker(int32_t segments, int32_t retries);

    int32_t segments() const { return static_cast<int32_t>(states_.size()); }
    SegmentState state(int32_t k) const { return states_[k]; }
    int32_t attempts(int32_t k) const { return attempts_[k]; }

    void started(int32_t k, double now);
    // A finished attempt of segment k. Returns true when it is to run again: the segment
    // then waits; a segment that failed once more than the retries allow stays Failed.
    bool finished(int32_t k, bool succeeded, double now);

    bool allDone() const;
    // The first segment that failed for good, or -1.
    int32_t failedForGood() const;

    FarmProgress progress(double now) const;

private:
    std::vector<SegmentState> states_;
    std::vector<int32_t> attempts_;
    int32_t retries_;
    int32_t retried_ = 0;
    double firstStart_ = -1;
};

// "segments: 3 done, 1 failed, 2 running, 4 waiting; about 1 min 20 s left"
std::string formatFarmProgress(const FarmProgress& progress);

}  // namespace vellara::host
