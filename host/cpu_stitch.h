// The CPU road of `stitch` and `preview`: frame readers, the CPU renderer and the encoder's
// own pictures, with no GL context at all; `stitch` runs them as the overlapped pipeline.
#pragma once

#include "host/requests.h"

namespace vellara::host {

int runCpuStitch(const StitchRequest& request);
int runCpuPreview(const PreviewRequest& request);

}  // namespace vellara::host
