// initEncoder as the export runs it: the input frame rate is that of decoder slot 0.
#include "media/decode/decoder_pool.h"
#include "media/decode/kyn_decoder.h"
#include "media/encode/codec_choice.h"
#include "media/encode/encoder_slot.h"

namespace vellara::encode {

std::optional<FrameRate> slotZeroFrameRate(const decode::DecoderPool& decoders) {
    const decode::KynDecoder* decoder = decoders.poolDecoder(0);
    if (!decoder) return std::nullopt;
    const FrameRate rate{decoder->frameRateNumerator(), decoder->frameRateDenominator()};
    if (rate.numerator == 0 || rate.denominator == 0) return std::nullopt;
    return rate;
}

int32_t initEncoder(EncoderSlot& slot, const decode::DecoderPool& decoders,
                    const char16_t* outputPath, int32_t width, int32_t height,
                    int32_t keepFrameRate, int32_t codec, const char16_t* audioSourcePath,
                    float audioStart, bool copyAac) {
    // The codec is checked before slot 0 is looked at: a non-codec changes nothing at all.
    const std::optional<FrameRate> rate =
        codecTraits(codec) ? slotZeroFrameRate(decoders) : std::nullopt;
    return slot.initEncoderAtRate(outputPath, width, height, keepFrameRate, codec,
                                  audioSourcePath, audioStart, copyAac, rate);
}

}  // namespace vellara::encode
