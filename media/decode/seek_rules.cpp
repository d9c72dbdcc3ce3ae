// Seek corrections, in single precision as the decoder keeps its times.
#include "media/decode/seek_rules.h"

#include <cmath>

namespace vellara::decode {

SeekStep seekStepAfterFirstFrame(float f, float d, float t) {
    const float p = f - d;
    const float h = 0.5f * d;
    if (h > std::fabs(p - t) || p > t) return SeekStep::PositionAgain;
    if (h > std::fabs((d + p) - t)) return SeekStep::AtFrame;
    return SeekStep::ReadForward;
}

bool forwardReadStops(float g, float d, float t) {
    if (g < 0.0f) return true;  // -1.0: no frame, the stream ended or the read failed
    return g > t - 0.5f * d;
}

}  // namespace vellara::decode
