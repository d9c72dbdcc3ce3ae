// The process-wide current encoder and the operations the exports run on it.
#pragma once

#include <cstdint>
#include <optional>

#include "media/encode/encode_timing.h"
#include "media/encode/kyn_encoder.h"

namespace vellara::encode {

// States the layout of the frames the next encoders will write (0..4), for 360-degree
// metadata; flipped pictures get none. Any other layout withdraws it. 1 when accepted.
int32_t setEncoderLayout(int32_t layout, int32_t flipped);

// initEncoder with the input frame rate given (the export takes slot 0's rate); none
// stands for a pool without a usable slot 0.
int32_t initEncoderAtRate(const char16_t* outputPath, int32_t width, int32_t height,
                          int32_t keepFrameRate, int32_t codec, const char16_t* audioSourcePath,
                          float audioStart, bool copyAac, std::optional<FrameRate> inputRate);

// The frame rate of decoder slot 0, or none without a usable slot 0. This and initEncoder
// come with the decoder pool (target vellara_encode).
std::optional<FrameRate> slotZeroFrameRate();

int32_t initEncoder(const char16_t* outputPath, int32_t width, int32_t height,
                    int32_t keepFrameRate, int32_t codec, const char16_t* audioSourcePath,
                    float audioStart, bool copyAac);
int32_t encode();
int32_t finalizeEncode();
void deleteEncoder();

// For tests: the current encoder, or null. Borrowed.
KynEncoder* currentEncoder();

}  // namespace vellara::encode
