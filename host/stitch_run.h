// The whole road from camera videos to a panorama: `stitch` writes a video, `preview` one
// stitched frame as a PNG. Both return the program's exit code and print what went wrong.
#pragma once

#include "host/requests.h"

namespace vellara::host {

int runStitch(const StitchRequest& request);
int runPreview(const PreviewRequest& request);

}  // namespace vellara::host
