// What the publishing options do to a run of `stitch` or `preview`: the library's marks and
// the nadir patch set before anything is drawn, and the exposure gains estimated over the
// clip and followed through it on the CPU road.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/VellaraEngine.h"
#include "host/exposure_tracker.h"
#include "host/frame_plan.h"
#include "host/publish_options.h"

namespace vellara::host {

// eng_setMarks, and the nadir picture read and handed to eng_setNadir. Empty on success,
// else the message: a nadir file that gives no picture stops the run before any frame.
std::string applyPublishSettings(const PublishRequest& request);

class ExposureSession {
public:
    // `applies`: whether the renderer of the run applies gains (the CPU renderer does).
    ExposureSession(ExposureMode mode, int32_t cameras, bool applies);

    // Before the first frame, on the open frame reader slots 0..n-1 and the loaded rig:
    // reads one picture per input at each of spreadTimes(clipSeconds) (output seconds; input
    // i at inputStarts[i] + t), estimates each set, and leaves every slot positioned at its
    // start again. Fixed keeps the geometric mean of the sets' estimates; auto starts from the
    // first set's, which is the first output frame's own light. Sets that an input cannot give
    // are left out; without any, the gains stay 1.
    void prepare(const std::vector<double>& inputStarts, const std::vector<double>& frameRates,
                 double clipSeconds);

    // The same from the frame plan's view of the inputs: each input's start and rate, and the
    // clip as long as the shortest input lasts after its start (unknown: the first frame only).
    void prepare(const std::vector<InputTiming>& inputs);

    // Instead of prepare: exactly `gains` (3 per camera) for every frame, estimated elsewhere
    // (the farm's planning step, named by `source`), so that every segment of a job matches.
    // Whatever mode was asked for, nothing is estimated and the gains never move.
    void usePlanned(const std::vector<float>& gains, const std::string& source);

    // The gains the first frame is given: after prepare, fixed's mean over the clip.
    const std::vector<float>& startGains() const { return tracker_.current(); }

    // Before cpu_render of output frame `frame` with its pictures (one per input): estimates
    // when the follower asks, and sets the frame's gains. On the rendering thread.
    void beforeFrame(int64_t frame, const VellaraPicture* inputs);

    // The summary line: the mode and the gains (with their range over the clip for auto).
    std::string summary() const;
    // The gains the last frame was given (3 per camera).
    const std::vector<float>& applied() const { return applied_; }

private:
    ExposureMode mode_;
    bool asked_;  // a mode other than off was asked for, whether or not the renderer applies it
    int32_t cameras_;
    ExposureTracker tracker_;
    int32_t setsUsed_ = 0;
    std::string plannedSource_;  // "" unless usePlanned
    std::vector<float> applied_;
};

// The geometric mean of several estimates of the same length; empty for none.
std::vector<float> meanGains(const std::vector<std::vector<float>>& estimates);

}  // namespace vellara::host
