// One picture decoded from an image file: the demuxer finds the format from the content,
// the first frame of its video stream is the picture, libswscale makes it RGBA.
#include "host/nadir_image.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <memory>

#include "media/platform/av_handles.h"

namespace vellara::host {
namespace {

namespace av = media::av;

// Adds FFmpeg's own description of an error code to the program's words, as in "what
// (description)". The buffer starts zeroed, so it is a valid string in any case.
std::string avText(const std::string& what, int err) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof buf);
    return what + " (" + buf + ")";
}

// The first decoded frame of the stream, or why there is none.
std::string decodeFirst(AVFormatContext* fmt, int stream, AVCodecContext* ctx, AVFrame* frame) {
    av::PacketPtr packet(av_packet_alloc());
    if (!packet) return "out of memory";
    int err = 0;
    // Feeds the decoder packet by packet and stops at the first frame. Packets of other streams
    // are dropped, and each packet is released before the next read reuses it.
    while ((err = av_read_frame(fmt, packet.get())) >= 0) {
        if (packet->stream_index == stream) {
            err = avcodec_send_packet(ctx, packet.get());
            // The decoder keeps what it needs of the data, so the packet can be released before
            // the result is looked at; that way the early returns need no cleanup.
            av_packet_unref(packet.get());
            if (err < 0) return avText("the picture cannot be decoded", err);
            err = avcodec_receive_frame(ctx, frame);
            if (err == 0) return {};
            // EAGAIN only means that the decoder wants more input, so reading goes on.
            if (err != AVERROR(EAGAIN)) return avText("the picture cannot be decoded", err);
        } else {
            av_packet_unref(packet.get());
        }
    }
    avcodec_send_packet(ctx, nullptr);  // a decoder that holds the frame gives it on flush
    if (avcodec_receive_frame(ctx, frame) == 0) return {};
    return "the file holds no picture";
}

}  // namespace

std::string readNadirImage(const std::string& path, RgbaImage& image) {
    AVDictionary* options = nullptr;
    // Limits FFmpeg to local files: a path that names a network address fails to open.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* raw = nullptr;
    int err = avformat_open_input(&raw, path.c_str(), nullptr, &options);
    // Opening leaves the options it did not use in the dictionary, so it is freed on success and
    // failure alike.
    av_dict_free(&options);
    if (err < 0) return avText("cannot open " + path, err);
    // Ownership starts here, after the error check, because a failed open has already freed the
    // context.
    av::InputFormatPtr fmt(raw);
    if ((err = avformat_find_stream_info(fmt.get(), nullptr)) < 0)
        return avText(path + " is not a picture", err);
    const AVCodec* codec = nullptr;
    // Also picks the decoder for the stream, which may be missing even if a stream was found.
    const int stream = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream < 0 || codec == nullptr) return path + " is not a picture";
    av::CodecContextPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx) return "out of memory";
    avcodec_parameters_to_context(ctx.get(), fmt->streams[stream]->codecpar);
    if ((err = avcodec_open2(ctx.get(), codec, nullptr)) < 0)
        return avText(path + " cannot be decoded", err);
    av::FramePtr frame(av_frame_alloc());
    if (!frame) return "out of memory";
    if (std::string why = decodeFirst(fmt.get(), stream, ctx.get(), frame.get()); !why.empty())
        return path + ": " + why;
    if (frame->width <= 0 || frame->height <= 0) return path + ": the picture is empty";

    const int w = frame->width, h = frame->height;
    // Source and target have the same size, so only the pixel format changes and no pixel is
    // resampled.
    av::SwsPtr sws(sws_getContext(
        w, h, AVPixelFormat(frame->format), w, h, AV_PIX_FMT_RGBA, SWS_POINT, nullptr, nullptr, nullptr));
    if (!sws) return path + ": the picture cannot be converted to RGBA";
    // The image is touched only from here on, so the failures reported above leave the caller's
    // picture as it was.
    image.width = w;
    image.height = h;
    // Widened before multiplying so that the product is not computed in int. A picture of 1000 by
    // 500 takes 2,000,000 bytes.
    image.rgba.assign(size_t(w) * size_t(h) * 4, 0);
    uint8_t* dst[1] = {image.rgba.data()};
    const int dstStride[1] = {w * 4};
    sws_scale(sws.get(), frame->data, frame->linesize, 0, h, dst, dstStride);
    return {};
}

}  // namespace vellara::host
