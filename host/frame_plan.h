// Which frame of every input each output frame shows. Input i starts at T_i = start + its
// sync shift; the first output frame shows each input's frame nearest T_i, and later output
// frames follow input 0's time line: the next frame of every input (every second one at half
// rate), or, for an input with another frame rate, its frame nearest the output frame's time.
//
// Times count from each input's frame 0; the host adds where frame 0 lies on the decoder's
// clock (getFirstFrameTime) when it asks for a frame by time.
//
// The decoder pool's rules, which the plan accounts for: initDecoder shows frame 0 and the
// next getNextFrame gives frame 1; getFrameAt(i, t) shows the frame AFTER the one nearest t,
// so it never shows frame 0. An input that starts at frame 0 keeps what initDecoder showed:
// one read with skip upload tells its texture names and leaves frame 0 in them, but moves
// the reader past frame 1, so that input's next frame is fetched with getFrameAt.
#pragma once

#include <cstdint>
#include <vector>

namespace vellara::host {

// Frame k of a stream at `rate` frames a second lies at k / rate; frame 0 also stands for
// every time below half a frame (and for negative times).
int64_t nearestFrameIndex(double seconds, double rate);

// The time to hand getFrameAt so that it shows frame k >= 1: the time of frame k - 1.
double getFrameAtTimeFor(int64_t frame, double rate);

// How an input comes to show its first frame: frame 0 as initDecoder left it, or any later
// frame through getFrameAt.
enum class FirstFrame { AsOpened, FrameAt };
FirstFrame firstFrameRead(int64_t frame);

// How an input moves on from the frame it shows to the one the next output frame needs:
// `skipped` reads with skip upload, then one read that uploads when `upload` is set; or, when
// `seek` is set, one getFrameAt at `seekTime` instead (for a reader that is not right after
// the frame shown). No read at all (the same frame again) happens only for a slower input
// that follows a faster input 0.
struct Advance {
    int64_t skipped = 0;
    bool upload = false;
    bool seek = false;
    double seekTime = 0;
};
Advance advanceBetween(int64_t shownFrame, int64_t targetFrame, double rate = 0,
                       bool readerAfterShown = true);

struct InputTiming {
    double frameRate = 0;  // frames a second, from getVideoFrameRate
    double duration = 0;   // seconds, from getVideoDuration (0 when unknown)
    double startTime = 0;  // T_i in seconds
};

class FramePlan {
public:
    FramePlan(std::vector<InputTiming> inputs, bool halfRate);

    int32_t inputCount() const { return static_cast<int32_t>(inputs_.size()); }
    // Input frames between two output frames on input 0's time line: 1, or 2 at half rate.
    int64_t step() const { return step_; }
    // Output frames a second.
    double outputRate() const;
    // Whether some input's rate differs from input 0's (the host warns).
    bool ratesDiffer() const;

    // The frame of input i that output frame j shows.
    int64_t frameFor(int32_t input, int64_t outputFrame) const;
    // Output frames available before the first input runs out, judged from the durations;
    // -1 when some duration is unknown. The decoders' end of stream has the last word.
    int64_t expectedOutputFrames() const;

    // Makes output frame `first` of the whole plan this plan's frame 0 (a segment of a job):
    // frameFor and expectedOutputFrames count from there on.
    void startAt(int64_t first) { offset_ = first; }

private:
    int64_t wholeFrameFor(int32_t input, int64_t outputFrame) const;

    std::vector<InputTiming> inputs_;
    std::vector<int64_t> first_;
    int64_t step_;
    int64_t offset_ = 0;
};

}  // namespace vellara::host
