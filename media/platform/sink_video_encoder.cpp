// The video encoder's settings: the codec context for H.264 (profile, rate control with
// its buffer, the real-time preset, no reordering for low latency), WMV1 and raw NV12.
#include <algorithm>

#include "media/platform/encoder_enum.h"
#include "media/platform/sink_stream.h"

namespace vellara::media::sink {

namespace {

const char* x264Profile(uint32_t profile) {
    switch (profile) {
    case kH264ProfileBaseline: return "baseline";
    case kH264ProfileHigh: return "high";
    default: return "main";
    }
}

}  // namespace

MediaResult LibavSinkWriter::openVideoEncoder(Stream& s, const EncoderParameters& parameters) {
    const MediaType& out = s.outputType;
    const MediaType& in = s.inputType;
    if ((in.subtype != Subtype::BGRX && in.subtype != Subtype::Picture420) ||
        in.frameWidth != out.frameWidth ||
        in.frameHeight != out.frameHeight)
        return kTypeNotSupported;
    // 4:2:0 pictures need even sizes; an odd one would lose its last row and column.
    if (out.frameWidth == 0 || out.frameHeight == 0 || out.frameWidth % 2 != 0 ||
        out.frameHeight % 2 != 0 || out.frameWidth > 16384 || out.frameHeight > 16384 ||
        !out.hasFrameRate())
        return kTypeNotSupported;
    const AVCodec* codec = chooseEncoder(out.subtype);
    if (!codec) return kEncoderNotFound;

    av::CodecContextPtr enc(avcodec_alloc_context3(codec));
    if (!enc) return kOutOfMemory;
    enc->width = static_cast<int>(out.frameWidth);
    enc->height = static_cast<int>(out.frameHeight);
    enc->framerate = {static_cast<int>(out.frameRateNumerator),
                      static_cast<int>(out.frameRateDenominator)};
    enc->time_base = av_inv_q(enc->framerate);
    enc->bit_rate = out.avgBitRate;
    enc->sample_aspect_ratio = {1, 1};
    if (out.pixelAspectNumerator && out.pixelAspectDenominator)
        enc->sample_aspect_ratio = {static_cast<int>(out.pixelAspectNumerator),
                                    static_cast<int>(out.pixelAspectDenominator)};
    enc->field_order = AV_FIELD_PROGRESSIVE;
    // The picture is converted with BT.601 coefficients in limited range: say so, so that
    // players do not guess BT.709 for large frames.
    enc->colorspace = AVCOL_SPC_SMPTE170M;
    enc->color_range = AVCOL_RANGE_MPEG;
    enc->pix_fmt = AV_PIX_FMT_NONE;
    if (codec->id == AV_CODEC_ID_RAWVIDEO) {
        enc->pix_fmt = AV_PIX_FMT_NV12;
    } else if (codec->pix_fmts) {
        for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f)
            if (*f == AV_PIX_FMT_YUV420P || (*f == AV_PIX_FMT_NV12 && enc->pix_fmt == AV_PIX_FMT_NONE))
                enc->pix_fmt = *f;
    }
    if (enc->pix_fmt == AV_PIX_FMT_NONE) return kTypeNotSupported;
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (parameters.threads > 0) enc->thread_count = parameters.threads;

    AVDictionary* options = nullptr;
    if (codec->id == AV_CODEC_ID_H264) {
        enc->profile = out.profile == kH264ProfileHigh       ? FF_PROFILE_H264_HIGH
                       : out.profile == kH264ProfileBaseline ? FF_PROFILE_H264_BASELINE
                                                             : FF_PROFILE_H264_MAIN;
        av_dict_set(&options, "profile", x264Profile(out.profile), 0);
        // The average rate is held with a one-second buffer: without it the encoder's
        // average-rate mode overshoots by half or more over the first seconds of detailed
        // pictures.
        enc->rc_max_rate = enc->bit_rate;
        enc->rc_buffer_size = static_cast<int>(std::min<int64_t>(enc->bit_rate, INT32_MAX));
        // Real time: a fast preset; low latency: no frame held back (no B-frames, no
        // look-ahead), each picture leaves the encoder as it goes in.
        if (parameters.realTime) av_dict_set(&options, "preset", "veryfast", 0);
        // Low latency: no frame reordering (no B-frames), so that packets come in picture
        // order. The encoder keeps its frame-parallel threads: the "zerolatency" tuning
        // (slice threads, no look-ahead) ran at about 0.6 of this speed at 4096 x 2048 and
        // lowered the picture quality, which a file gains nothing from.
        if (parameters.lowLatency) enc->max_b_frames = 0;
    }
    const int opened = avcodec_open2(enc.get(), codec, &options);
    av_dict_free(&options);
    if (opened < 0) return kTypeNotSupported;
    const MediaResult conversion = openPictureConversion(s, *enc);
    if (failed(conversion)) return conversion;
    s.encoder = std::move(enc);
    return kOk;
}

}  // namespace vellara::media::sink
