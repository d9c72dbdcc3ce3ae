// Picture files on libavcodec's PNG encoder and libavformat's image demuxers, with
// libswscale between the caller's pixels and the codec's.
#include "media/platform/image_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <memory>
#include <utility>

#include "media/platform/av_handles.h"

namespace vellara::media {
namespace {

// Turns 4-byte pixels into a PNG file and an image file back into RGBA rows. Writing converts to
// an RGB24 frame, encodes it to one packet in memory, then creates the file. Reading opens the
// container and decoder, feeds packets until one frame comes out, then converts that frame. Each
// step returns an ImageResult that the two public functions pass on unchanged, and owning handles
// release whatever was made before an early return.
struct FileClose {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// The picture as the RGB24 frame the PNG encoder takes; null when memory runs out.
av::FramePtr rgbFrame(const uint8_t* pixels, PixelOrder order, int32_t width, int32_t height,
                      int32_t stride) {
    av::FramePtr frame(av_frame_alloc());
    if (!frame) return nullptr;
    frame->format = AV_PIX_FMT_RGB24;
    frame->width = width;
    frame->height = height;
    // The buffer is sized from the format, width and height, so they must be set first. Alignment
    // 0 lets libav pick the row padding, so linesize may exceed width * 3.
    if (av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
    const AVPixelFormat from = order == PixelOrder::Bgra ? AV_PIX_FMT_BGRA : AV_PIX_FMT_RGBA;
    // Both sizes are equal, so nothing is resampled and the conversion only reorders bytes and
    // drops the fourth.
    av::SwsPtr sws(sws_getContext(width, height, from, width, height, AV_PIX_FMT_RGB24, SWS_POINT,
                                  nullptr, nullptr, nullptr));
    if (!sws) return nullptr;
    const uint8_t* src[1] = {pixels};
    const int srcStride[1] = {stride};
    sws_scale(sws.get(), src, srcStride, 0, height, frame->data, frame->linesize);
    return frame;
}

// The PNG bytes of the frame in `packet`.
ImageResult encodePng(const AVFrame& frame, AVPacket* packet) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (!codec) return ImageResult::NoEncoder;
    av::CodecContextPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx) return ImageResult::OutOfMemory;
    ctx->width = frame.width;
    ctx->height = frame.height;
    ctx->pix_fmt = AV_PIX_FMT_RGB24;
    // A still has no timing, but libavcodec wants a time base before it opens a video encoder.
    ctx->time_base = AVRational{1, 1};
    // One frame must yield its packet at once: there is no flush, so even a "try again" answer
    // counts as NoEncoder.
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0 || avcodec_send_frame(ctx.get(), &frame) < 0 ||
        avcodec_receive_packet(ctx.get(), packet) < 0)
        return ImageResult::NoEncoder;
    return ImageResult::Ok;
}

// The first decoded frame of the stream.
ImageResult decodeFirst(AVFormatContext* fmt, int stream, AVCodecContext* ctx, AVFrame* frame) {
    av::PacketPtr packet(av_packet_alloc());
    if (!packet) return ImageResult::OutOfMemory;
    int err = 0;
    while ((err = av_read_frame(fmt, packet.get())) >= 0) {
        if (packet->stream_index != stream) {
            // Each packet read holds a reference that must be dropped before the next read.
            av_packet_unref(packet.get());
            continue;
        }
        err = avcodec_send_packet(ctx, packet.get());
        // The decoder keeps its own reference to what it needs, so ours goes before the error
        // check and no return leaves it held.
        av_packet_unref(packet.get());
        if (err < 0) return ImageResult::CannotDecode;
        err = avcodec_receive_frame(ctx, frame);
        if (err == 0) return ImageResult::Ok;
        // EAGAIN means the decoder needs more input, so the loop reads on.
        if (err != AVERROR(EAGAIN)) return ImageResult::CannotDecode;
    }
    // A read that failed is no picture that was not there.
    if (err != AVERROR_EOF) return ImageResult::CannotOpen;
    avcodec_send_packet(ctx, nullptr);  // a decoder that holds the frame gives it on flush
    if (avcodec_receive_frame(ctx, frame) == 0) return ImageResult::Ok;
    return ImageResult::Empty;
}

// The image file's picture stream and its opened decoder.
ImageResult openPicture(const std::string& path, av::InputFormatPtr* fmt, int* stream,
                        av::CodecContextPtr* ctx) {
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* raw = nullptr;
    // With the prefix, a name such as "a:b.png" is taken as a file and not as protocol "a".
    const std::string url = "file:" + path;
    int err = avformat_open_input(&raw, url.c_str(), nullptr, &options);
    // Opening leaves the unused options in the dictionary, so it is freed before either outcome
    // returns.
    av_dict_free(&options);
    if (err == AVERROR_INVALIDDATA) return ImageResult::NotAPicture;
    if (err < 0) return ImageResult::CannotOpen;
    // A failed open frees the context itself, so ownership starts only here.
    fmt->reset(raw);
    if (avformat_find_stream_info(raw, nullptr) < 0) return ImageResult::NotAPicture;
    const AVCodec* codec = nullptr;
    *stream = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    // A picture stream for which libavcodec has no decoder also ends here, as NotAPicture.
    if (*stream < 0 || codec == nullptr) return ImageResult::NotAPicture;
    ctx->reset(avcodec_alloc_context3(codec));
    if (!*ctx) return ImageResult::OutOfMemory;
    if (avcodec_parameters_to_context(ctx->get(), raw->streams[*stream]->codecpar) < 0)
        return ImageResult::OutOfMemory;
    if (avcodec_open2(ctx->get(), codec, nullptr) < 0) return ImageResult::CannotDecode;
    return ImageResult::Ok;
}

}  // namespace

ImageResult writePngFile(const std::string& path, const uint8_t* pixels, PixelOrder order,
                         int32_t width, int32_t height, int32_t stride) {
    // A width of 100 needs a stride of at least 400; negative strides for bottom-up rows are
    // refused too.
    if (width <= 0 || height <= 0 || !pixels || stride < width * 4) return ImageResult::NoPicture;
    const av::FramePtr frame = rgbFrame(pixels, order, width, height, stride);
    if (!frame) return ImageResult::OutOfMemory;
    av::PacketPtr packet(av_packet_alloc());
    if (!packet) return ImageResult::OutOfMemory;
    if (ImageResult r = encodePng(*frame, packet.get()); r != ImageResult::Ok) return r;
    // Opening with "wb" empties an existing file, so it waits until encoding has succeeded.
    std::unique_ptr<std::FILE, FileClose> file(std::fopen(path.c_str(), "wb"));
    if (!file) return ImageResult::CannotCreate;
    if (std::fwrite(packet->data, 1, size_t(packet->size), file.get()) != size_t(packet->size))
        return ImageResult::CannotWrite;
    // Buffered bytes may reach the disk only on closing, so this result counts as well. release()
    // keeps the deleter from closing the file twice.
    if (std::fclose(file.release()) != 0) return ImageResult::CannotWrite;
    return ImageResult::Ok;
}

ImageResult readImageFile(const std::string& path, RgbaPicture* out) {
    if (!out || path.empty()) return ImageResult::CannotOpen;
    av::InputFormatPtr fmt;
    av::CodecContextPtr ctx;
    int stream = -1;
    if (ImageResult r = openPicture(path, &fmt, &stream, &ctx); r != ImageResult::Ok) return r;
    av::FramePtr frame(av_frame_alloc());
    if (!frame) return ImageResult::OutOfMemory;
    if (ImageResult r = decodeFirst(fmt.get(), stream, ctx.get(), frame.get()); r != ImageResult::Ok)
        return r;
    if (frame->width <= 0 || frame->height <= 0) return ImageResult::Empty;
    const int w = frame->width, h = frame->height;
    av::SwsPtr sws(sws_getContext(w, h, AVPixelFormat(frame->format), w, h, AV_PIX_FMT_RGBA,
                                  SWS_POINT, nullptr, nullptr, nullptr));
    if (!sws) return ImageResult::CannotDecode;
    // Built apart from `out`, which is assigned only once the picture is complete.
    RgbaPicture picture;
    picture.width = w;
    picture.height = h;
    // Widened before multiplying: 30000 x 20000 x 4 is 2,400,000,000, more than a 32-bit int
    // holds.
    picture.rgba.assign(size_t(w) * size_t(h) * 4, 0);
    uint8_t* dst[1] = {picture.rgba.data()};
    const int dstStride[1] = {w * 4};
    sws_scale(sws.get(), frame->data, frame->linesize, 0, h, dst, dstStride);
    *out = std::move(picture);
    return ImageResult::Ok;
}

}  // namespace vellara::media
