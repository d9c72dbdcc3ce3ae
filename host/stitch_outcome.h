// How a stitch's run ends for its user, whichever renderer drew it: the exit code and the one
// message for the way the pipeline stopped, and whether the summary comes before it. Every
// ending of either road, a stage's failure included, is told here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/frame_pipeline.h"

namespace vellara::host {

struct RunEnd {
    enum class Level { None, Warning, Error } level = Level::None;
    std::string message;   // without the program's prefix; empty for Level::None
    int exitCode = 0;
    bool summary = true;   // the run's summary is printed before the message
};

// What the user is told about a run that stopped as `report` says, after the encoder was
// finalized with the frames written (`finalizeResult` finalizeEncode's result).
// `inputs`: the inputs' paths; `total`: the frames the inputs' stated lengths promise, or -1.
RunEnd describeRunEnd(const PipelineReport& report, int32_t finalizeResult,
                      const std::vector<std::string>& inputs, const std::string& output,
                      int64_t total);

// The message of a run whose encoder refused output frame `written` (its writes to the file
// failed, as on a full disk): the run stops there, and the file is closed as far as it goes.
std::string frameNotWrittenText(const std::string& output, int64_t written);

// Prints `end`'s message with its level's prefix and returns its exit code.
int tellRunEnd(const RunEnd& end);

}  // namespace vellara::host
