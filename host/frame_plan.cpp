// The output frames' input frames, as index arithmetic.
#include "host/frame_plan.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vellara::host {

int64_t nearestFrameIndex(double seconds, double rate) {
    if (!(rate > 0) || !(seconds > 0) || !std::isfinite(seconds)) return 0;
    // Half a frame or less rounds down to the earlier frame, so that a start exactly halfway
    // stays on the frame the stream already shows.
    const double position = seconds * rate;
    const double floorPos = std::floor(position);
    return static_cast<int64_t>(position - floorPos > 0.5 ? floorPos + 1 : floorPos);
}

double getFrameAtTimeFor(int64_t frame, double rate) {
    return static_cast<double>(frame - 1) / rate;
}

FirstFrame firstFrameRead(int64_t frame) {
    return frame <= 0 ? FirstFrame::AsOpened : FirstFrame::FrameAt;
}

Advance advanceBetween(int64_t shownFrame, int64_t targetFrame, double rate,
                       bool readerAfterShown) {
    if (targetFrame <= shownFrame) return {};
    if (!readerAfterShown) return {0, true, true, getFrameAtTimeFor(targetFrame, rate)};
    return {targetFrame - shownFrame - 1, true, false, 0};
}

FramePlan::FramePlan(std::vector<InputTiming> inputs, bool halfRate)
    : inputs_(std::move(inputs)), step_(halfRate ? 2 : 1) {
    first_.reserve(inputs_.size());
    for (const InputTiming& in : inputs_)
        first_.push_back(nearestFrameIndex(in.startTime, in.frameRate));
}

double FramePlan::outputRate() const {
    if (inputs_.empty()) return 0;
    return inputs_[0].frameRate / static_cast<double>(step_);
}

bool FramePlan::ratesDiffer() const {
    for (const InputTiming& in : inputs_)
        if (in.frameRate != inputs_[0].frameRate) return true;
    return false;
}

int64_t FramePlan::frameFor(int32_t input, int64_t outputFrame) const {
    return wholeFrameFor(input, outputFrame + offset_);
}

int64_t FramePlan::wholeFrameFor(int32_t input, int64_t outputFrame) const {
    const InputTiming& in = inputs_[input];
    // Same rate as input 0 (input 0 itself included): whole frames, no rounding to drift.
    if (in.frameRate == inputs_[0].frameRate) return first_[input] + outputFrame * step_;
    const double elapsed = static_cast<double>(outputFrame * step_) / inputs_[0].frameRate;
    return std::max(first_[input], nearestFrameIndex(in.startTime + elapsed, in.frameRate));
}

int64_t FramePlan::expectedOutputFrames() const {
    if (inputs_.empty()) return 0;
    int64_t frames = std::numeric_limits<int64_t>::max();
    for (int32_t i = 0; i < inputCount(); ++i) {
        const InputTiming& in = inputs_[i];
        if (!(in.duration > 0) || !(in.frameRate > 0)) return -1;
        // Frames 0 .. last of the input; rounding absorbs a duration that ends a hair early.
        const int64_t last = std::llround(in.duration * in.frameRate) - 1;
        if (first_[i] > last) return 0;
        // The largest j whose frame is still in the file: found by stepping down from an
        // estimate, since a slower input's frames are rounded.
        int64_t j = static_cast<int64_t>((last - first_[i]) / step_) + 1;
        if (in.frameRate != inputs_[0].frameRate)
            j = static_cast<int64_t>(std::ceil((in.duration - in.startTime) *
                                               inputs_[0].frameRate / step_)) + 1;
        while (j > 0 && wholeFrameFor(i, j - 1) > last) --j;
        frames = std::min(frames, j);
    }
    return std::max<int64_t>(0, frames - offset_);
}

}  // namespace vellara::host
