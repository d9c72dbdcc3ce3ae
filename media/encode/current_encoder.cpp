// The one encoder of the process: created by initEncoder, replaced by the next, released by
// deleteEncoder.
#include "media/encode/current_encoder.h"

#include <cstdio>

#include "media/encode/codec_choice.h"
#include "media/encode/encoder_discovery.h"
#include "media/encode/output_type.h"

namespace vellara::encode {

namespace {
// Both live on the host's GL thread only, like every export of the encoder. The owner is
// never destroyed: an encoder left at process exit is not flushed by a static destructor.
media::Ref<KynEncoder>& current() {
    static auto* owner = new media::Ref<KynEncoder>;
    return *owner;
}
std::optional<EncoderLayout> gLayout;

void dropCurrentEncoder() { current().reset(); }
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
    current() = KynEncoder::create();
    int32_t result = 1;
    current()->openEncoder(outputPath, *outputType, audioSourcePath, audioStart, copyAac, gLayout,
                           &result);
    return result;
}

int32_t encode() { return current() ? current()->encode() : 0; }

int32_t finalizeEncode() {
    // No encoder: nothing can be completed.
    return current() ? current()->finalizeEncode() : media::kInvalidRequest;
}

void deleteEncoder() { dropCurrentEncoder(); }

KynEncoder* currentEncoder() { return current().get(); }

}  // namespace vellara::encode
