// The exports' work on a session's parts, shared by the exports on the default session and
// those that take a session handle.
#pragma once

#include <cstdint>

#include "api/VellaraEngine.h"

namespace vellara {
struct Session;
struct RigStore;
struct NadirSetting;
namespace decode { class FrameReaderPool; }
namespace encode { class EncoderSlot; }
}  // namespace vellara

namespace vellara::api {

int32_t frameReaderInfoIn(decode::FrameReaderPool& readers, int32_t index, VellaraVideoInfo* info);
int32_t readPictureIn(decode::FrameReaderPool& readers, int32_t index, VellaraPicture* picture);
int32_t acquireEncoderPictureIn(vellara::encode::EncoderSlot& slot, VellaraPicture* picture);
int32_t encodePictureIn(vellara::encode::EncoderSlot& slot, VellaraPicture* picture);
int32_t cpuPrepareIn(Session& session, int32_t width, int32_t height, int32_t layout, float verticalScale);
int32_t cpuRenderIn(Session& session, const VellaraPicture* inputs, VellaraPicture* output);
int32_t estimateGains(const RigStore& rig, const VellaraPicture* inputs, int32_t setCount, float* gains,
                      int32_t gainCount);
int32_t setNadir(NadirSetting& setting, const VellaraPicture* image, float sizeDegrees);

}  // namespace vellara::api
