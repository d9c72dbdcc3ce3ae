// The time line of an encoded video: output frame rate, bit rate, frame duration and the
// audio offsets, as plain arithmetic on 100-ns media time.
#pragma once

#include <cstdint>

namespace vellara::encode {

constexpr int64_t kMediaTicksPerSecond = 10'000'000;

struct FrameRate {
    uint32_t numerator = 0;
    uint32_t denominator = 0;
    friend bool operator==(FrameRate a, FrameRate b) {
        return a.numerator == b.numerator && a.denominator == b.denominator;
    }
};

// The output rate for an input at `input`. Without keepFrameRate every second input frame
// becomes one output frame, so the rate halves exactly: an even numerator is halved, an odd
// one keeps its value and the denominator doubles instead (25/1 -> 25/2, not 12/1, which
// would let the picture run slow against its sound).
FrameRate outputFrameRate(FrameRate input, bool keepFrameRate);

// Average bit rate at 0.25 bit per pixel and frame, in single precision as the encoder's
// rate control has always been fed: trunc(n/d * width*height * 0.25).
int64_t videoBitRate(FrameRate rate, int32_t width, int32_t height);

// Duration of one output frame in 100-ns units, trunc(1e7 / (n/d)) in single precision:
// 333,333 at 30/1, 333,666 at 30000/1001.
int64_t videoFrameDuration(FrameRate rate);

// The source time that becomes output time 0 for the sound (single precision product).
int64_t audioOffsetFor(float audioStartSeconds);

// The source position the sound reader starts from (double precision product).
int64_t audioStartPosition(float audioStartSeconds);

// True while the last sound written ends before the frame at nextVideoTime starts, i.e.
// the sound must be read further before that frame is written.
constexpr bool audioBehindVideo(int64_t audioPosition, int64_t lastAudioDuration,
                                int64_t nextVideoTime) {
    return audioPosition < nextVideoTime - lastAudioDuration;
}

}  // namespace vellara::encode
