// Start and stop of the media layer for the process. Starting is counted: every start
// needs its stop, and the layer stays usable until the last stop. Starting again while
// started is not a failure. Readers and writers refuse to be created while not started.
#pragma once

#include "media/platform/media_result.h"

namespace vellara::media {

// kOk on the first start and on every further one.
MediaResult startPlatform();
// Ends one start; the last one ends the layer's use (objects already made keep working).
// Without a matching start it does nothing.
void stopPlatform();
bool platformStarted();

}  // namespace vellara::media
