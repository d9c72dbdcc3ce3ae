// The encoder slot: the one current encoder of a session, with the layout and thread
// settings the next encoder is opened with, and the operations the exports run on it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "media/encode/encode_timing.h"
#include "media/encode/kyn_encoder.h"

namespace vellara::encode {

// Its calls come from the host's encoding thread, except acquireEncoderPicture, which may
// come from another; the lock is where those threads meet: it guards the current encoder
// against being replaced during a lend, and the settings. The encoding thread reads the
// encoder it alone replaces without the lock.
class EncoderSlot {
public:
    EncoderSlot() = default;
    // Drops the current encoder, which flushes what it holds (without finalising the file).
    ~EncoderSlot() = default;
    EncoderSlot(const EncoderSlot&) = delete;
    EncoderSlot& operator=(const EncoderSlot&) = delete;

    // States the layout of the frames the next encoders will write (0..4), for 360-degree
    // metadata; flipped pictures get none. Any other layout withdraws it. 1 when accepted.
    int32_t setEncoderLayout(int32_t layout, int32_t flipped);

    // initEncoder with the input frame rate given (the export takes slot 0's rate); none
    // stands for a pool without a usable slot 0.
    int32_t initEncoderAtRate(const char16_t* outputPath, int32_t width, int32_t height,
                              int32_t keepFrameRate, int32_t codec,
                              const char16_t* audioSourcePath, float audioStart, bool copyAac,
                              std::optional<FrameRate> inputRate);
    // initEncoderAtRate as the export takes it: the rate's terms as given, refused (1, the
    // current encoder gone as with any failed initEncoder) unless both are positive.
    int32_t initEncoderAtGivenRate(const char16_t* outputPath, int32_t width, int32_t height,
                                   int32_t rateNumerator, int32_t rateDenominator,
                                   int32_t keepFrameRate, int32_t codec,
                                   const char16_t* audioSourcePath, float audioStart,
                                   bool copyAac);
    // Threads of the video encoder from the next init on; 0 (the default) leaves the choice
    // to the encoder library; negative counts as 0.
    void setEncoderThreads(int32_t count);
    // Whether the next encoders write files that play when cut off (off by default).
    void setGrowingFile(bool growing);
    // The next encoders' files' comment tag; empty for none.
    void setComment(std::string comment);
    int32_t encode();
    // An I420 picture of the current encoder's size from its pool; null without an encoder
    // or after finalizeEncode. Safe to call on another thread than the encoding calls.
    std::shared_ptr<media::Picture420> acquireEncoderPicture();
    // Writes a 4:2:0 picture of the encoder's size as the next frame, as encode does.
    int32_t encodePicture(std::shared_ptr<media::Picture420> picture);
    // Writes an I420 picture in the caller's memory (planes 0..2 with their strides), copied
    // into a picture of the pool; 0 for a picture of another size or with a missing plane.
    int32_t encodeCopiedPicture(const uint8_t* const planes[3], const int32_t strides[3],
                                int32_t width, int32_t height);
    int32_t finalizeEncode();
    void deleteEncoder();

    // For tests: the current encoder, or null. Borrowed.
    KynEncoder* currentEncoder() const { return current_.get(); }

private:
    void dropCurrentEncoder();

    std::mutex mutex_;
    std::unique_ptr<KynEncoder> current_;
    EncoderSettings settings_;
};

}  // namespace vellara::encode

namespace vellara::decode {
class DecoderPool;
}

namespace vellara::encode {

// The frame rate of decoder slot 0, or none without a usable slot 0. This and initEncoder
// come with the decoder pool (target vellara_encode).
std::optional<FrameRate> slotZeroFrameRate(const decode::DecoderPool& decoders);

// initEncoderAtRate on the slot with the frame rate of the decoders' slot 0.
int32_t initEncoder(EncoderSlot& slot, const decode::DecoderPool& decoders,
                    const char16_t* outputPath, int32_t width, int32_t height,
                    int32_t keepFrameRate, int32_t codec, const char16_t* audioSourcePath,
                    float audioStart, bool copyAac);

}  // namespace vellara::encode
