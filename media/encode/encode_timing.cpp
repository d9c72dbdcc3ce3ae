// Frame rate, bit rate and offsets of the output time line.
#include "media/encode/encode_timing.h"

#include <cmath>

namespace vellara::encode {

namespace {
// n/d in single precision, or 0 for a rate that is not one (a zero term).
float framesPerSecond(FrameRate rate) {
    if (rate.numerator == 0 || rate.denominator == 0) return 0.0f;
    return static_cast<float>(rate.numerator) / static_cast<float>(rate.denominator);
}
// A start that is not finite or lies beyond any media time has no position: 0, rather
// than the undefined result of converting it.
int64_t ticksOrZero(double ticks) {
    if (!std::isfinite(ticks) || std::fabs(ticks) > 9.0e18) return 0;
    return static_cast<int64_t>(std::trunc(ticks));
}
}  // namespace

FrameRate outputFrameRate(FrameRate input, bool keepFrameRate) {
    if (keepFrameRate) return input;
    if (input.numerator % 2 == 0) return {input.numerator / 2, input.denominator};
    // An odd numerator cannot be halved exactly; doubling the denominator halves the rate.
    // A denominator too large to double in 32 bits halves the numerator after all.
    if (input.denominator > UINT32_MAX / 2) return {input.numerator / 2, input.denominator};
    return {input.numerator, input.denominator * 2};
}

int64_t videoBitRate(FrameRate rate, int32_t width, int32_t height) {
    const float pixels = static_cast<float>(static_cast<int64_t>(width) * height);
    return static_cast<int64_t>(std::trunc(framesPerSecond(rate) * pixels * 0.25f));
}

int64_t videoFrameDuration(FrameRate rate) {
    const float fps = framesPerSecond(rate);
    if (fps <= 0.0f) return 0;
    return static_cast<int64_t>(std::trunc(10'000'000.0f / fps));
}

int64_t audioOffsetFor(float audioStartSeconds) {
    return ticksOrZero(audioStartSeconds * 10'000'000.0f);
}

int64_t audioStartPosition(float audioStartSeconds) {
    return ticksOrZero(static_cast<double>(audioStartSeconds) * 1e7);
}

}  // namespace vellara::encode
