// Which encoders the system offers for a codec, the process-local preference for the first
// of them, and the vendor of the GL context.
#pragma once

#include <cstdint>

#include "media/platform/media_result.h"

namespace vellara::encode {

// Number of encoders that produce the codec's video (0 for raw NV12 and non-codecs).
int32_t encodersAvailable(int32_t codec);

// Makes the first encoder found for codec 0 or 1 the writer's preference in this process.
// kFalse (registering nothing) when there is none, kInvalidArgument for other codecs.
media::MediaResult registerLocalEncoder(int32_t codec);

// GL_VENDOR of the current context and its length in bytes; null (length 0) without one.
const char* getGPU(int32_t* length);

}  // namespace vellara::encode
