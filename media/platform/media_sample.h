// Samples and their buffers: one timed unit of media (a picture, a run of PCM, a compressed
// packet) in one contiguous block of memory. Times are 100-nanosecond units measured from
// the start of the container.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "media/platform/media_picture.h"
#include "media/platform/media_result.h"

namespace vellara::media {

constexpr int64_t kHnsPerSecond = 10'000'000;

// A contiguous, fixed-capacity block with a current length. Lock gives the address; the
// lock is not exclusive (the layer has one user per buffer), it only pairs with unlock so
// that a caller's bookkeeping errors show up as results.
class MediaBuffer {
public:
    // Capacity in bytes; the memory is 64-byte aligned and uninitialised.
    static std::shared_ptr<MediaBuffer> create(size_t capacity);
    // The same, singly owned: for pools that hand buffers out under their own deleter.
    static std::unique_ptr<MediaBuffer> createUnique(size_t capacity);

    ~MediaBuffer();
    MediaBuffer(const MediaBuffer&) = delete;
    MediaBuffer& operator=(const MediaBuffer&) = delete;

    // Any of the out-pointers may be null. Fails with kInvalidRequest when already locked.
    MediaResult lock(uint8_t** data, size_t* maxLength, size_t* currentLength);
    // Fails with kInvalidRequest when not locked.
    MediaResult unlock();
    // Fails with kInvalidArgument when length exceeds the capacity.
    MediaResult setCurrentLength(size_t length);

    size_t currentLength() const { return length_; }
    size_t maxLength() const { return capacity_; }
    bool locked() const { return locked_; }

    // Direct access for the layer itself, which fills buffers it has just created.
    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }

private:
    explicit MediaBuffer(size_t capacity);
    uint8_t* data_ = nullptr;
    size_t capacity_ = 0;
    size_t length_ = 0;
    bool locked_ = false;
};

// Where a picture's planes lie in its sample's buffer: each plane's offset and row stride in
// bytes (NV12: the Y plane, then the plane of U/V pairs; BGRX: one plane). No planes for a
// sample whose buffer holds no picture (sound, compressed packets).
struct BufferPlanes {
    int planeCount = 0;
    size_t offsets[2] = {};
    int32_t strides[2] = {};
};

// A sample holds at most one buffer (the layer never splits a unit over several), so
// "convert to a contiguous buffer" is a look-up that fails only when there is none.
class MediaSample {
public:
    static std::shared_ptr<MediaSample> create() { return std::make_shared<MediaSample>(); }

    int64_t time() const { return time_; }
    int64_t duration() const { return duration_; }  // 0 when the stream gives none
    void setTime(int64_t hns) { time_ = hns; }
    void setDuration(int64_t hns) { duration_ = hns; }

    bool keyFrame() const { return keyFrame_; }
    void setKeyFrame(bool k) { keyFrame_ = k; }

    // Replaces any buffer the sample had.
    void addBuffer(std::shared_ptr<MediaBuffer> buffer) { buffer_ = std::move(buffer); }
    void removeAllBuffers() { buffer_.reset(); }
    size_t bufferCount() const { return buffer_ ? 1 : 0; }
    size_t totalLength() const { return buffer_ ? buffer_->currentLength() : 0; }

    // kInvalidRequest when the sample has no buffer.
    MediaResult convertToContiguousBuffer(std::shared_ptr<MediaBuffer>* out) const;

    // The planes of the picture in the buffer, as whoever filled it laid them out.
    void setPlanes(const BufferPlanes& planes) { planes_ = planes; }
    const BufferPlanes& planes() const { return planes_; }

    // A picture carried by reference instead of a buffer (Picture420 samples); null if none.
    void setPicture(std::shared_ptr<Picture420> picture) { picture_ = std::move(picture); }
    const std::shared_ptr<Picture420>& picture() const { return picture_; }

private:
    int64_t time_ = 0;
    int64_t duration_ = 0;
    bool keyFrame_ = false;
    std::shared_ptr<MediaBuffer> buffer_;
    BufferPlanes planes_;
    std::shared_ptr<Picture420> picture_;
};

// Seconds (a host's float) to layer time the way the exports convert them: widened to
// double, times 10^7, truncated toward zero. A time beyond what 64 bits hold becomes the
// nearest end (the conversion itself would be undefined, and on x86 wraps a time far past
// the end round to one before the start); a NaN becomes 0.
constexpr int64_t secondsToHns(float seconds) {
    const double hns = static_cast<double>(seconds) * 1e7;
    if (!(hns == hns)) return 0;
    // 2^63 is exact in double; every double below it converts.
    if (hns >= 9223372036854775808.0) return INT64_MAX;
    if (hns <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(hns);
}

}  // namespace vellara::media
