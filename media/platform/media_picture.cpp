// Pictures by reference: AVFrame references counted by libav, and a buffer pool whose
// buffers carry all three planes of a picture.
#include "media/platform/media_picture.h"

#include "media/platform/av_handles.h"

namespace vellara::media {

namespace {

// Video range only: a full-range picture (YUVJ420P) would show its blacks grey and its
// whites clipped to anyone who reads the planes as every other picture of the layer.
bool is420(int format) { return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_NV12; }

// Rows start on 64-byte boundaries, so that vector loads of a row never split a line.
constexpr int kRowAlignment = 64;
int alignedStride(int bytes) { return (bytes + kRowAlignment - 1) / kRowAlignment * kRowAlignment; }

}  // namespace

Picture420::~Picture420() { av_frame_free(&frame_); }

std::shared_ptr<Picture420> Picture420::reference(const AVFrame* frame) {
    if (!frame || !is420(frame->format) || !frame->buf[0]) return nullptr;
    av::FramePtr ref(av_frame_alloc());
    if (!ref || av_frame_ref(ref.get(), frame) < 0) return nullptr;
    return std::shared_ptr<Picture420>(new Picture420(ref.release()));
}

std::shared_ptr<Picture420> Picture420::adopt(AVFrame* frame) {
    if (!frame) return nullptr;
    if (!is420(frame->format)) {
        av_frame_free(&frame);
        return nullptr;
    }
    return std::shared_ptr<Picture420>(new Picture420(frame));
}

int Picture420::width() const { return frame_->width; }
int Picture420::height() const { return frame_->height; }
PictureLayout Picture420::layout() const {
    return frame_->format == AV_PIX_FMT_NV12 ? PictureLayout::NV12 : PictureLayout::I420;
}
uint8_t* Picture420::plane(int i) const {
    if (i < 0 || i > 2 || (i == 2 && layout() == PictureLayout::NV12)) return nullptr;
    return frame_->data[i];
}
int Picture420::stride(int i) const { return plane(i) ? frame_->linesize[i] : 0; }

MediaResult PicturePool::create(int width, int height, std::shared_ptr<PicturePool>* out) {
    if (!out) return kInvalidArgument;
    out->reset();
    if (width < 1 || height < 1 || width > 16384 || height > 16384) return kInvalidArgument;
    std::shared_ptr<PicturePool> p(new PicturePool);
    p->width_ = width;
    p->height_ = height;
    const int cw = (width + 1) / 2;
    const int ch = (height + 1) / 2;
    p->strides_[0] = alignedStride(width);
    p->strides_[1] = p->strides_[2] = alignedStride(cw);
    p->offsets_[0] = 0;
    p->offsets_[1] = size_t(p->strides_[0]) * height;
    p->offsets_[2] = p->offsets_[1] + size_t(p->strides_[1]) * ch;
    const size_t total = p->offsets_[2] + size_t(p->strides_[2]) * ch + AV_INPUT_BUFFER_PADDING_SIZE;
    if (total > size_t(INT32_MAX)) return kOutOfMemory;
    p->pool_ = av_buffer_pool_init(total, av_buffer_alloc);
    if (!p->pool_) return kOutOfMemory;
    *out = std::move(p);
    return kOk;
}

PicturePool::~PicturePool() {
    // Buffers still lent out keep the pool's memory until they come back.
    av_buffer_pool_uninit(&pool_);
}

MediaResult PicturePool::lend(std::shared_ptr<Picture420>* out) const {
    if (!out) return kInvalidArgument;
    out->reset();
    av::FramePtr frame(av_frame_alloc());
    if (!frame) return kOutOfMemory;
    frame->buf[0] = av_buffer_pool_get(pool_);
    if (!frame->buf[0]) return kOutOfMemory;
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width_;
    frame->height = height_;
    for (int i = 0; i < 3; ++i) {
        frame->data[i] = frame->buf[0]->data + offsets_[i];
        frame->linesize[i] = strides_[i];
    }
    *out = Picture420::adopt(frame.release());
    return *out ? kOk : kOutOfMemory;
}

}  // namespace vellara::media
