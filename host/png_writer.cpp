// PNG output on libavcodec's PNG encoder, with libswscale for the pixel format.
#include "host/png_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <memory>

#include "media/platform/av_handles.h"

namespace vellara::host {
namespace {

namespace av = media::av;

// Closes the file on the early returns. unique_ptr does not call it for null, so a failed fopen
// never reaches fclose.
struct FileClose {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

std::string avText(const char* what, int err) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof buf);
    return std::string(what) + ": " + buf;
}

}  // namespace

namespace {

// Both public writers end here and differ only in channel order and stride. The picture is
// converted to RGB, encoded in memory and then written in one piece, so a failed conversion or
// encoding leaves an existing file at path untouched.
std::string writePngFrom(const std::string& path, const uint8_t* pixels, AVPixelFormat format,
                         int32_t width, int32_t height, int32_t stride) {
    // The stride is in bytes and may exceed the row, for rows with padding: a width of 100 needs
    // at least 400. Negative strides are refused as well.
    if (width <= 0 || height <= 0 || !pixels || stride < width * 4) return "no picture to write";
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (!codec) return "this FFmpeg has no PNG encoder";
    av::CodecContextPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx) return "out of memory";
    ctx->width = width;
    ctx->height = height;
    // Three channels: the alpha of the source is dropped and the PNG is opaque.
    ctx->pix_fmt = AV_PIX_FMT_RGB24;
    // The encoder wants a time base before it is opened; for a single picture its value has no
    // effect.
    ctx->time_base = AVRational{1, 1};
    if (int err = avcodec_open2(ctx.get(), codec, nullptr); err < 0)
        return avText("cannot open the PNG encoder", err);

    av::FramePtr frame(av_frame_alloc());
    if (!frame) return "out of memory";
    // Format and size come before av_frame_get_buffer, which works out the buffer from them. It
    // may pad the rows, so the conversion below uses the frame's own linesize and not width * 3.
    frame->format = AV_PIX_FMT_RGB24;
    frame->width = width;
    frame->height = height;
    if (int err = av_frame_get_buffer(frame.get(), 0); err < 0)
        return avText("cannot allocate the picture", err);

    av::SwsPtr sws(sws_getContext(width, height, format, width,
                                                            height, AV_PIX_FMT_RGB24, SWS_POINT,
                                                            nullptr, nullptr, nullptr));
    if (!sws) return "cannot convert the picture to RGB";
    const uint8_t* src[1] = {pixels};
    const int srcStride[1] = {stride};
    sws_scale(sws.get(), src, srcStride, 0, height, frame->data, frame->linesize);

    av::PacketPtr packet(av_packet_alloc());
    if (!packet) return "out of memory";
    // One frame goes in and one packet comes out, and that packet is the complete PNG file.
    if (int err = avcodec_send_frame(ctx.get(), frame.get()); err < 0)
        return avText("cannot encode the PNG", err);
    if (int err = avcodec_receive_packet(ctx.get(), packet.get()); err < 0)
        return avText("cannot encode the PNG", err);

    std::unique_ptr<std::FILE, FileClose> file(std::fopen(path.c_str(), "wb"));
    if (!file) return "cannot create " + path;
    if (std::fwrite(packet->data, 1, packet->size, file.get()) != static_cast<size_t>(packet->size))
        return "cannot write " + path;
    // Buffered bytes may reach the disk only on closing, so a full disk can show up here.
    // release() takes the file from the owner so that the result can be checked and the file is
    // not closed twice.
    if (std::fclose(file.release()) != 0) return "cannot write " + path;
    return {};
}

}  // namespace

// For rows without gaps, so the stride is exactly four bytes a pixel.
std::string writePng(const std::string& path, const uint8_t* bgra, int32_t width, int32_t height) {
    return writePngFrom(path, bgra, AV_PIX_FMT_BGRA, width, height, width * 4);
}

// The caller gives the stride, so rows with padding can be written without copying them first.
std::string writePngRgba(const std::string& path, const uint8_t* rgba, int32_t width,
                         int32_t height, int32_t stride) {
    return writePngFrom(path, rgba, AV_PIX_FMT_RGBA, width, height, stride);
}

}  // namespace vellara::host
