// The exports' work on a session's parts, shared by the exports on the default session and
// those that take a session handle.
#pragma once

#include <cstdint>

#include "api/VellaraEngine.h"

namespace vellara {
namespace decode { class FrameReaderPool; }
namespace encode { class EncoderSlot; }
}  // namespace vellara

namespace vellara::api {

int32_t frameReaderInfoIn(decode::FrameReaderPool& readers, int32_t index, VellaraVideoInfo* info);
int32_t readPictureIn(decode::FrameReaderPool& readers, int32_t index, VellaraPicture* picture);
int32_t acquireEncoderPictureIn(vellara::encode::EncoderSlot& slot, VellaraPicture* picture);
int32_t encodePictureIn(vellara::encode::EncoderSlot& slot, VellaraPicture* picture);

}  // namespace vellara::api
