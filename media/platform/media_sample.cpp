// Sample buffers: one aligned block each.
#include "media/platform/media_sample.h"

#include <cstdlib>
#include <new>

namespace vellara::media {

namespace {
constexpr size_t kAlignment = 64;
}

// Failure leaves by exception, not by MediaResult, so both create functions can throw but never
// return null.
MediaBuffer::MediaBuffer(size_t capacity) : capacity_(capacity) {
    // aligned_alloc wants a multiple of the alignment; a zero-sized buffer still gets one
    // block so that data() is never null.
    const size_t rounded = (capacity + kAlignment - 1) / kAlignment * kAlignment;
    // A capacity of 100 allocates 128 bytes and a capacity of 0 allocates 64, while capacity_
    // keeps the requested figure, so the slack is not visible through maxLength().
    data_ = static_cast<uint8_t*>(std::aligned_alloc(kAlignment, rounded ? rounded : kAlignment));
    if (!data_) throw std::bad_alloc();
}

MediaBuffer::~MediaBuffer() { std::free(data_); }

std::shared_ptr<MediaBuffer> MediaBuffer::create(size_t capacity) {
    return std::shared_ptr<MediaBuffer>(new MediaBuffer(capacity));
}

std::unique_ptr<MediaBuffer> MediaBuffer::createUnique(size_t capacity) {
    return std::unique_ptr<MediaBuffer>(new MediaBuffer(capacity));
}

// A refused lock leaves the out-pointers unwritten.
MediaResult MediaBuffer::lock(uint8_t** data, size_t* maxLength, size_t* currentLength) {
    if (locked_) return kInvalidRequest;
    locked_ = true;
    if (data) *data = data_;
    if (maxLength) *maxLength = capacity_;
    if (currentLength) *currentLength = length_;
    return kOk;
}

MediaResult MediaBuffer::unlock() {
    if (!locked_) return kInvalidRequest;
    locked_ = false;
    return kOk;
}

// Needs no lock. A new buffer has length 0 however large it is, so whoever fills it must set the
// length; a refused length leaves the old one in place.
MediaResult MediaBuffer::setCurrentLength(size_t length) {
    if (length > capacity_) return kInvalidArgument;
    length_ = length;
    return kOk;
}

// The caller shares the buffer with the sample and sees later changes to it. A sample that carries
// just a Picture420 fails here.
MediaResult MediaSample::convertToContiguousBuffer(std::shared_ptr<MediaBuffer>* out) const {
    if (!buffer_) return kInvalidRequest;
    if (out) *out = buffer_;
    return kOk;
}

}  // namespace vellara::media
