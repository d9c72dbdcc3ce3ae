// The join of a job as the program and the exports ask for it: the segments checked, the
// sound written once by the layer's sink (or its AAC copied), then the segments and that
// sound joined into one file.
#pragma once

#include "media/platform/segment_join.h"

namespace vellara::join {

// As media::joinSegments, with a sound that is not copied encoded first into a temporary
// file beside the output, exactly as long as the job, and removed afterwards.
media::JoinResult joinJob(const media::JoinRequest& request);

}  // namespace vellara::join
