// 4:2:0 pictures in libav's own memory, shared by reference: a decoded frame as the decoder
// left it, or a frame lent from a pool for an encoder to take as it is. The memory lives as
// long as the last holder of the picture.
#pragma once

#include <cstdint>
#include <memory>

#include "media/platform/media_result.h"

struct AVFrame;
struct AVBufferPool;

namespace vellara::media {

// How the planes lie: I420 has Y, U and V planes; NV12 has Y and one plane of U/V pairs.
// Chroma planes are (width + 1) / 2 by (height + 1) / 2 samples. Samples are in video range
// (Y 16..235), as the layer's NV12 pictures are.
enum class PictureLayout : uint8_t { I420, NV12 };

class Picture420 {
public:
    ~Picture420();
    Picture420(const Picture420&) = delete;
    Picture420& operator=(const Picture420&) = delete;

    // A new reference on a decoded frame in YUV420P or NV12; null for another format
    // (full-range YUVJ420P too) or when the reference cannot be made. The frame itself
    // stays the caller's.
    static std::shared_ptr<Picture420> reference(const AVFrame* frame);
    // Takes over a frame the caller made (same formats); null for another format.
    static std::shared_ptr<Picture420> adopt(AVFrame* frame);

    int width() const;
    int height() const;
    PictureLayout layout() const;
    // Planes 0..2 (plane 2 is null for NV12) and their row strides in bytes.
    uint8_t* plane(int i) const;
    int stride(int i) const;

    // The frame behind the picture, for the layer and its tests.
    const AVFrame* avFrame() const { return frame_; }

private:
    explicit Picture420(AVFrame* frame) : frame_(frame) {}
    AVFrame* frame_;
};

// A pool of writable I420 pictures of one size, for pictures that go into an encoder. Safe
// to use from several threads at once; pictures lent out stay valid after the pool is gone.
class PicturePool {
public:
    // kInvalidArgument for a size outside 1..16384.
    static MediaResult create(int width, int height, std::shared_ptr<PicturePool>* out);
    ~PicturePool();
    PicturePool(const PicturePool&) = delete;
    PicturePool& operator=(const PicturePool&) = delete;

    // A picture from the pool; its contents are whatever it held last.
    MediaResult lend(std::shared_ptr<Picture420>* out) const;
    int width() const { return width_; }
    int height() const { return height_; }

private:
    PicturePool() = default;
    AVBufferPool* pool_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    int strides_[3] = {};
    size_t offsets_[3] = {};
};

}  // namespace vellara::media
