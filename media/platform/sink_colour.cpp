// The colour conversion of the writer's pictures: BGRX input into the encoder's 4:2:0
// frame with libswscale, in slices over the machine's cores; 4:2:0 pictures by reference
// when the encoder takes their format, else rearranged into its frame.
extern "C" {
#include <libavutil/opt.h>
}

#include "media/platform/sink_stream.h"

namespace vellara::media::sink {

MediaResult openPictureConversion(Stream& s, const AVCodecContext& encoder) {
    // The colour conversion runs in slices on every core: at 4096 x 2048 it would otherwise
    // take about as long as the encoder itself.
    s.sws.reset(sws_alloc_context());
    if (!s.sws) return kOutOfMemory;
    SwsContext* sws = s.sws.get();
    av_opt_set_int(sws, "srcw", encoder.width, 0);
    av_opt_set_int(sws, "srch", encoder.height, 0);
    av_opt_set_int(sws, "src_format", AV_PIX_FMT_BGR0, 0);
    av_opt_set_int(sws, "dstw", encoder.width, 0);
    av_opt_set_int(sws, "dsth", encoder.height, 0);
    av_opt_set_int(sws, "dst_format", encoder.pix_fmt, 0);
    av_opt_set_int(sws, "sws_flags", SWS_BICUBIC, 0);
    av_opt_set_int(sws, "threads", 0, 0);
    if (sws_init_context(sws, nullptr, nullptr) < 0) return kTypeNotSupported;
    s.frame = av::makeFrame();
    s.source = av::makeFrame();
    if (!s.frame || !s.source) return kOutOfMemory;
    s.source->format = AV_PIX_FMT_BGR0;
    s.source->width = encoder.width;
    s.source->height = encoder.height;
    s.frame->format = encoder.pix_fmt;
    s.frame->width = encoder.width;
    s.frame->height = encoder.height;
    if (av_frame_get_buffer(s.frame.get(), 0) < 0) return kOutOfMemory;
    s.lent = av::makeFrame();
    if (!s.lent) return kOutOfMemory;
    return kOk;
}

MediaResult convertPicture(Stream& s, const MediaSample& sample) {
    std::shared_ptr<MediaBuffer> buffer;
    MediaResult r = sample.convertToContiguousBuffer(&buffer);
    if (failed(r)) return r;
    const int w = s.encoder->width;
    const int h = s.encoder->height;
    const size_t stride = static_cast<size_t>(w) * 4;
    if (buffer->currentLength() < stride * static_cast<size_t>(h)) return kBufferTooSmall;
    // The encoder may still hold the previous picture: give it a fresh one if so.
    if (av_frame_make_writable(s.frame.get()) < 0) return kOutOfMemory;
    // The caller's buffer, lent for the conversion only: a reference that frees nothing,
    // so that the converter takes it without copying the picture.
    AVBufferRef* lent = av_buffer_create(buffer->data(), static_cast<int>(buffer->currentLength()),
                                         [](void*, uint8_t*) {}, nullptr, AV_BUFFER_FLAG_READONLY);
    if (!lent) return kOutOfMemory;
    s.source->buf[0] = lent;
    s.source->data[0] = buffer->data();
    s.source->linesize[0] = static_cast<int>(stride);
    const int scaled = sws_scale_frame(s.sws.get(), s.frame.get(), s.source.get());
    av_buffer_unref(&s.source->buf[0]);
    s.source->data[0] = nullptr;
    if (scaled < 0) return fromAvError(scaled);
    return kOk;
}

MediaResult takePicture(Stream& s, const Picture420& picture, AVFrame** toEncode) {
    const AVFrame* source = picture.avFrame();
    const AVCodecContext& encoder = *s.encoder;
    if (source->width != encoder.width || source->height != encoder.height) return kInvalidArgument;
    if (source->format == encoder.pix_fmt) {
        if (av_frame_ref(s.lent.get(), source) < 0) return kOutOfMemory;
        // A decoded picture keeps its frame type; the encoder would take it as an order
        // to code the picture that way.
        s.lent->pict_type = AV_PICTURE_TYPE_NONE;
        s.lent->key_frame = 0;
        *toEncode = s.lent.get();
        return kOk;
    }
    s.pictureSws.reset(sws_getCachedContext(s.pictureSws.release(), source->width, source->height,
                                            static_cast<AVPixelFormat>(source->format),
                                            encoder.width, encoder.height, encoder.pix_fmt,
                                            SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!s.pictureSws) return kTypeNotSupported;
    if (av_frame_make_writable(s.frame.get()) < 0) return kOutOfMemory;
    const int scaled = sws_scale(s.pictureSws.get(), source->data, source->linesize, 0,
                                 source->height, s.frame->data, s.frame->linesize);
    if (scaled < 0) return fromAvError(scaled);
    *toEncode = s.frame.get();
    return kOk;
}

}  // namespace vellara::media::sink
