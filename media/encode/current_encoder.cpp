// The one encoder of the process: created by initEncoder, replaced by the next, released by
// deleteEncoder.
#include "media/encode/current_encoder.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "media/encode/codec_choice.h"
#include "media/encode/encoder_discovery.h"
#include "media/encode/output_type.h"

namespace vellara::encode {

namespace {
// Set and used on the host's encoding thread, like every export of the encoder; the lock
// is for acquireEncoderPicture, which may come from another thread. The owner is never
// destroyed: an encoder left at process exit is not flushed by a static destructor.
std::mutex gEncoderMutex;
std::unique_ptr<KynEncoder>& current() {
    static auto* owner = new std::unique_ptr<KynEncoder>;
    return *owner;
}
std::optional<EncoderLayout> gLayout;
int32_t gThreads = 0;

void dropCurrentEncoder() {
    std::unique_ptr<KynEncoder> dropped;
    {
        std::lock_guard<std::mutex> lock(gEncoderMutex);
        dropped = std::move(current());
    }
    // Released outside the lock: closing the writer may wait for its thread.
}

void copyPlane(uint8_t* to, int toStride, const uint8_t* from, int fromStride, int width,
               int rows) {
    for (int y = 0; y < rows; ++y)
        std::memcpy(to + size_t(y) * toStride, from + ptrdiff_t(y) * fromStride, size_t(width));
}
}  // namespace

int32_t setEncoderLayout(int32_t layout, int32_t flipped) {
    if (layout < 0 || layout > 4) {
        gLayout.reset();
        return 0;
    }
    gLayout = EncoderLayout{layout, flipped != 0};
    return 1;
}

int32_t initEncoderAtRate(const char16_t* outputPath, int32_t width, int32_t height,
                          int32_t keepFrameRate, int32_t codec, const char16_t* audioSourcePath,
                          float audioStart, bool copyAac, std::optional<FrameRate> inputRate) {
    const auto traits = codecTraits(codec);
    if (!traits) {
        std::printf("Encoder: %d is not a codec (0 H.264, 1 WMV1, 2 NV12)\n", codec);
        return 1;
    }
    dropCurrentEncoder();
    if (traits->needsEncoder) registerLocalEncoder(codec);
    if (!inputRate) {
        std::printf("Encoder: decoder slot 0 holds no open video to take the frame rate from\n");
        return 1;
    }
    const FrameRate rate = outputFrameRate(*inputRate, keepFrameRate != 0);
    const auto outputType = buildOutputType(traits->codec, width, height, rate);
    if (!outputType) {
        std::printf("Encoder: a %dx%d picture at %u/%u frames per second cannot be encoded "
                    "(width and height must be even, from 2 to 16384)\n",
                    width, height, rate.numerator, rate.denominator);
        return 1;
    }
    // Opened before it becomes current, so that a picture is never lent from an encoder
    // being set up.
    auto encoder = std::make_unique<KynEncoder>();
    int32_t result = 1;
    encoder->openEncoder(outputPath, *outputType, audioSourcePath, audioStart, copyAac, gLayout,
                         gThreads, &result);
    std::lock_guard<std::mutex> lock(gEncoderMutex);
    current() = std::move(encoder);
    return result;
}

int32_t initEncoderAtGivenRate(const char16_t* outputPath, int32_t width, int32_t height,
                               int32_t rateNumerator, int32_t rateDenominator,
                               int32_t keepFrameRate, int32_t codec,
                               const char16_t* audioSourcePath, float audioStart, bool copyAac) {
    if (codecTraits(codec) && (rateNumerator <= 0 || rateDenominator <= 0)) {
        dropCurrentEncoder();
        std::printf("Encoder: a frame rate of %d/%d cannot be encoded (both terms must be "
                    "positive)\n",
                    rateNumerator, rateDenominator);
        return 1;
    }
    const FrameRate rate{static_cast<uint32_t>(rateNumerator),
                         static_cast<uint32_t>(rateDenominator)};
    return initEncoderAtRate(outputPath, width, height, keepFrameRate, codec, audioSourcePath,
                             audioStart, copyAac, rate);
}

void setEncoderThreads(int32_t count) { gThreads = count > 0 ? count : 0; }

int32_t encode() { return current() ? current()->encode() : 0; }

std::shared_ptr<media::Picture420> acquireEncoderPicture() {
    std::lock_guard<std::mutex> lock(gEncoderMutex);
    return current() ? current()->lendPicture() : nullptr;
}

int32_t encodePicture(std::shared_ptr<media::Picture420> picture) {
    return current() ? current()->encodePicture(std::move(picture)) : 0;
}

int32_t encodeCopiedPicture(const uint8_t* const planes[3], const int32_t strides[3],
                            int32_t width, int32_t height) {
    if (!current()) return 0;
    const bool fits = width == static_cast<int32_t>(current()->frameWidth()) &&
                      height == static_cast<int32_t>(current()->frameHeight());
    const int cw = (width + 1) / 2;
    const bool readable = planes[0] && planes[1] && planes[2] && strides[0] >= width &&
                          strides[1] >= cw && strides[2] >= cw;
    std::shared_ptr<media::Picture420> copy;
    if (fits && readable) copy = current()->lendPicture();
    if (copy) {
        const int ch = (height + 1) / 2;
        copyPlane(copy->plane(0), copy->stride(0), planes[0], strides[0], width, height);
        copyPlane(copy->plane(1), copy->stride(1), planes[1], strides[1], cw, ch);
        copyPlane(copy->plane(2), copy->stride(2), planes[2], strides[2], cw, ch);
    }
    // A picture that cannot be taken still takes its slot on the time line, as a frame
    // that could not be read back does.
    return current()->encodePicture(std::move(copy));
}

int32_t finalizeEncode() {
    // No encoder: nothing can be completed.
    return current() ? current()->finalizeEncode() : media::kInvalidRequest;
}

void deleteEncoder() { dropCurrentEncoder(); }

KynEncoder* currentEncoder() { return current().get(); }

}  // namespace vellara::encode
