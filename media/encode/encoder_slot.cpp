// The encoder slot: its encoder created by initEncoder, replaced by the next, released by
// deleteEncoder.
#include "media/encode/encoder_slot.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "media/encode/codec_choice.h"
#include "media/encode/encoder_discovery.h"
#include "media/encode/output_type.h"
#include "media/platform/library_log.h"

namespace vellara::encode {

namespace {
void copyPlane(uint8_t* to, int toStride, const uint8_t* from, int fromStride, int width,
               int rows) {
    // Rows are copied one at a time because the two strides may differ; only width bytes move, and
    // the padding in the target rows is left as it was.
    for (int y = 0; y < rows; ++y)
        std::memcpy(to + size_t(y) * toStride, from + ptrdiff_t(y) * fromStride, size_t(width));
}
}  // namespace

void EncoderSlot::dropCurrentEncoder() {
    std::unique_ptr<KynEncoder> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Moving out leaves current_ null, so from here acquireEncoderPicture returns null while
        // the old encoder is still being closed.
        dropped = std::move(current_);
    }
    // Released outside the lock: closing the writer may wait for its thread.
}

// Only stores the choice: initEncoderAtRate copies the settings when it opens an encoder, so a
// call made after that copy counts for the next one. A layout outside 0 to 4 clears the stored one
// and returns 0.
int32_t EncoderSlot::setEncoderLayout(int32_t layout, int32_t flipped) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (layout < 0 || layout > 4) {
        settings_.layout.reset();
        return 0;
    }
    settings_.layout = EncoderLayout{layout, flipped != 0};
    return 1;
}

int32_t EncoderSlot::initEncoderAtRate(const char16_t* outputPath, int32_t width, int32_t height,
                          int32_t keepFrameRate, int32_t codec, const char16_t* audioSourcePath,
                          float audioStart, bool copyAac, std::optional<FrameRate> inputRate) {
    const auto traits = codecTraits(codec);
    // An unknown codec returns before anything is dropped, so the current encoder survives; the
    // failures after dropCurrentEncoder leave the slot empty.
    if (!traits) {
        media::printDiagnostic("Encoder: %d is not a codec (0 H.264, 1 WMV1, 2 NV12)\n", codec);
        return 1;
    }
    dropCurrentEncoder();
    // The result is ignored on purpose of flow: finding no encoder does not end the call here, and
    // openEncoder still reports its own outcome through result.
    if (traits->needsEncoder) registerLocalEncoder(codec);
    if (!inputRate) {
        media::printDiagnostic("Encoder: decoder slot 0 holds no open video to take the frame rate from\n");
        return 1;
    }
    // Without keepFrameRate the rate is halved before the output type is built, so 30000/1001
    // becomes 15000/1001 there.
    const FrameRate rate = outputFrameRate(*inputRate, keepFrameRate != 0);
    const auto outputType = buildOutputType(traits->codec, width, height, rate);
    if (!outputType) {
        media::printDiagnostic("Encoder: a %dx%d picture at %u/%u frames per second cannot be encoded "
                    "(width and height must be even, from 2 to 16384)\n",
                    width, height, rate.numerator, rate.denominator);
        return 1;
    }
    // Opened before it becomes current, so that a picture is never lent from an encoder
    // being set up.
    EncoderSettings settings;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A copy taken under the lock lets the slow opening run without it; a setter called
        // meanwhile changes settings_ but not this encoder.
        settings = settings_;
    }
    auto encoder = std::make_unique<KynEncoder>();
    // Starts as failure, so success is returned only if openEncoder writes it.
    int32_t result = 1;
    encoder->openEncoder(outputPath, *outputType, audioSourcePath, audioStart, copyAac, settings,
                         &result);
    std::lock_guard<std::mutex> lock(mutex_);
    // Installed whatever result says, so after a failed opening the encoder stays current until
    // deleteEncoder or the next initialisation drops it.
    current_ = std::move(encoder);
    return result;
}

int32_t EncoderSlot::initEncoderAtGivenRate(const char16_t* outputPath, int32_t width, int32_t height,
                               int32_t rateNumerator, int32_t rateDenominator,
                               int32_t keepFrameRate, int32_t codec,
                               const char16_t* audioSourcePath, float audioStart, bool copyAac) {
    // The codec is tested first so that an unknown one, even with a bad rate, goes on to
    // initEncoderAtRate, which reports it and keeps the current encoder. A known codec with a rate
    // such as 0/1 drops the encoder here, as the other failed initialisations do.
    if (codecTraits(codec) && (rateNumerator <= 0 || rateDenominator <= 0)) {
        dropCurrentEncoder();
        media::printDiagnostic("Encoder: a frame rate of %d/%d cannot be encoded (both terms must be "
                    "positive)\n",
                    rateNumerator, rateDenominator);
        return 1;
    }
    const FrameRate rate{static_cast<uint32_t>(rateNumerator),
                         static_cast<uint32_t>(rateDenominator)};
    return initEncoderAtRate(outputPath, width, height, keepFrameRate, codec, audioSourcePath,
                             audioStart, copyAac, rate);
}

void EncoderSlot::setGrowingFile(bool growing) {
    std::lock_guard<std::mutex> lock(mutex_);
    settings_.growing = growing;
}

void EncoderSlot::setComment(std::string comment) {
    std::lock_guard<std::mutex> lock(mutex_);
    settings_.comment = std::move(comment);
}

void EncoderSlot::setEncoderThreads(int32_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    settings_.threads = count > 0 ? count : 0;
}

// Reads current_ without the lock, as do the encode and finalize calls below, so none of them may
// overlap an initialisation or deleteEncoder on another thread.
int32_t EncoderSlot::encode() { return current_ ? current_->encode() : 0; }

std::shared_ptr<media::Picture420> EncoderSlot::acquireEncoderPicture() {
    // Held through lendPicture, so the encoder cannot be moved out of the slot and destroyed
    // halfway through lending.
    std::lock_guard<std::mutex> lock(mutex_);
    return current_ ? current_->lendPicture() : nullptr;
}

int32_t EncoderSlot::encodePicture(std::shared_ptr<media::Picture420> picture) {
    return current_ ? current_->encodePicture(std::move(picture)) : 0;
}

int32_t EncoderSlot::encodeCopiedPicture(const uint8_t* const planes[3], const int32_t strides[3],
                            int32_t width, int32_t height) {
    if (!current_) return 0;
    const bool fits = width == static_cast<int32_t>(current_->frameWidth()) &&
                      height == static_cast<int32_t>(current_->frameHeight());
    // Chroma sizes round up, so a width of 5 needs 3 bytes per chroma row.
    const int cw = (width + 1) / 2;
    // Negative strides fail these tests, so bottom-up pictures are not copied.
    const bool readable = planes[0] && planes[1] && planes[2] && strides[0] >= width &&
                          strides[1] >= cw && strides[2] >= cw;
    std::shared_ptr<media::Picture420> copy;
    // A picture is borrowed only once the source is known to be usable; copy stays null otherwise,
    // or when the encoder lends none.
    if (fits && readable) copy = current_->lendPicture();
    if (copy) {
        const int ch = (height + 1) / 2;
        copyPlane(copy->plane(0), copy->stride(0), planes[0], strides[0], width, height);
        copyPlane(copy->plane(1), copy->stride(1), planes[1], strides[1], cw, ch);
        copyPlane(copy->plane(2), copy->stride(2), planes[2], strides[2], cw, ch);
    }
    // A picture that cannot be taken still takes its slot on the time line, as a frame
    // that could not be read back does.
    return current_->encodePicture(std::move(copy));
}

int32_t EncoderSlot::finalizeEncode() {
    // No encoder: nothing can be completed.
    return current_ ? current_->finalizeEncode() : media::kInvalidRequest;
}

void EncoderSlot::deleteEncoder() { dropCurrentEncoder(); }

}  // namespace vellara::encode
