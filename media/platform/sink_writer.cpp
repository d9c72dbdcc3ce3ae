// The sink writer on libavformat/libavcodec: per stream a converter (libswscale for
// pictures, libswresample for sound) and an encoder, or a plain copy of compressed
// samples; packets interleaved with av_interleaved_write_frame; the file completed on the
// writer's own thread.
#include "media/platform/sink_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/opt.h>
#include <libavutil/spherical.h>
#include <libavutil/stereo3d.h>
}

#include "media/platform/av_handles.h"
#include "media/platform/encoder_enum.h"
#include "media/platform/platform.h"
#include "media/platform/utf16_path.h"

namespace vellara::media {

namespace {

constexpr AVRational kHnsBase = {1, static_cast<int>(kHnsPerSecond)};

struct AudioFifoFree {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};
using AudioFifoPtr = std::unique_ptr<AVAudioFifo, AudioFifoFree>;

AVCodecID outputCodecId(Subtype s) {
    switch (s) {
    case Subtype::H264: return AV_CODEC_ID_H264;
    case Subtype::WMV1: return AV_CODEC_ID_WMV1;
    case Subtype::NV12: return AV_CODEC_ID_RAWVIDEO;
    case Subtype::AAC: return AV_CODEC_ID_AAC;
    case Subtype::WMAv2: return AV_CODEC_ID_WMAV2;
    case Subtype::PCM: return AV_CODEC_ID_PCM_S16LE;
    default: return AV_CODEC_ID_NONE;
    }
}

const char* x264Profile(uint32_t profile) {
    switch (profile) {
    case kH264ProfileBaseline: return "baseline";
    case kH264ProfileHigh: return "high";
    default: return "main";
    }
}

struct Stream {
    MediaType outputType;
    MediaType inputType;
    bool accepted = false;  // the input type was taken and the encoder opened
    bool copy = false;      // compressed samples written as they come
    bool spherical = false;
    SphericalVideo sphericalVideo;

    av::CodecContextPtr encoder;
    av::SwsPtr sws;
    av::SwrPtr swr;
    AudioFifoPtr fifo;
    av::FramePtr frame;
    av::FramePtr source;  // wraps the caller's picture during a conversion, owns nothing
    av::PacketPtr packet;
    AVStream* avStream = nullptr;

    // Sound: the next output sample's time in the encoder's 1/rate base, set by the first
    // sample; afterwards the sound is taken as continuous.
    bool audioStarted = false;
    int64_t nextAudioPts = 0;
    int frameSamples = 0;

    // Pictures: the last picture's time in the encoder's 1/rate base.
    int64_t lastVideoPts = INT64_MIN;
};

class LibavSinkWriter final : public SinkWriter {
public:
    LibavSinkWriter(av::OutputFormatPtr format, std::string path, SinkWriterCallback* callback)
        : format_(std::move(format)), path_(std::move(path)), callback_(callback) {}

    ~LibavSinkWriter() override {
        if (finalizer_.joinable()) finalizer_.join();
        streams_.clear();
        const bool leaveFile = headerWritten_;
        format_.reset();
        // Nothing was written: leave no empty or half-made file behind (only a plain file:
        // a device or pipe given as the output is never removed).
        struct stat st;
        if (!leaveFile && ::stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            ::unlink(path_.c_str());
    }

    MediaResult addStream(const MediaType& outputType, uint32_t* streamIndex) override;
    MediaResult setInputMediaType(uint32_t streamIndex, const MediaType& inputType,
                                  const EncoderParameters& parameters) override;
    MediaResult setSphericalVideo(uint32_t streamIndex, const SphericalVideo& s) override;
    MediaResult beginWriting() override;
    MediaResult writeSample(uint32_t streamIndex, const MediaSample& sample) override;
    MediaResult flush(uint32_t streamIndex) override;
    MediaResult finalize() override;

private:
    enum class State { Configuring, Writing, Finalizing, Failed };

    MediaResult openVideoEncoder(Stream& s, const EncoderParameters& parameters);
    MediaResult openAudioEncoder(Stream& s);
    MediaResult addSideData(Stream& s);
    MediaResult writeVideo(Stream& s, const MediaSample& sample);
    MediaResult writePcm(Stream& s, const MediaSample& sample);
    MediaResult writeCopy(Stream& s, const MediaSample& sample);
    MediaResult drainFifo(Stream& s, bool all);
    MediaResult encodeAndWrite(Stream& s, const AVFrame* frame);
    MediaResult finishFile();
    Stream* stream(uint32_t index) {
        return index < streams_.size() ? streams_[index].get() : nullptr;
    }

    av::OutputFormatPtr format_;
    std::string path_;
    Ref<SinkWriterCallback> callback_;
    std::vector<std::unique_ptr<Stream>> streams_;
    State state_ = State::Configuring;
    bool headerWritten_ = false;
    std::thread finalizer_;
};

MediaResult LibavSinkWriter::addStream(const MediaType& outputType, uint32_t* streamIndex) {
    if (state_ != State::Configuring) return kInvalidRequest;
    if (!streamIndex) return kInvalidArgument;
    const AVCodecID id = outputCodecId(outputType.subtype);
    const bool kindMatches = (outputType.isVideo() && id != AV_CODEC_ID_NONE &&
                              avcodec_get_type(id) == AVMEDIA_TYPE_VIDEO) ||
                             (outputType.isAudio() && id != AV_CODEC_ID_NONE &&
                              avcodec_get_type(id) == AVMEDIA_TYPE_AUDIO);
    if (!kindMatches) return kTypeNotSupported;
    // 0 is a firm "no" of the container; a negative answer means it does not say.
    if (avformat_query_codec(format_->oformat, id, FF_COMPLIANCE_NORMAL) == 0)
        return kTypeNotSupported;
    auto s = std::make_unique<Stream>();
    s->outputType = outputType;
    s->packet = av::makePacket();
    if (!s->packet) return kOutOfMemory;
    streams_.push_back(std::move(s));
    *streamIndex = static_cast<uint32_t>(streams_.size() - 1);
    return kOk;
}

MediaResult LibavSinkWriter::openVideoEncoder(Stream& s, const EncoderParameters& parameters) {
    const MediaType& out = s.outputType;
    const MediaType& in = s.inputType;
    if (in.subtype != Subtype::BGRX || in.frameWidth != out.frameWidth ||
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

    // The colour conversion runs in slices on every core: at 4096 x 2048 it would otherwise
    // take about as long as the encoder itself.
    s.sws.reset(sws_alloc_context());
    if (!s.sws) return kOutOfMemory;
    SwsContext* sws = s.sws.get();
    av_opt_set_int(sws, "srcw", enc->width, 0);
    av_opt_set_int(sws, "srch", enc->height, 0);
    av_opt_set_int(sws, "src_format", AV_PIX_FMT_BGR0, 0);
    av_opt_set_int(sws, "dstw", enc->width, 0);
    av_opt_set_int(sws, "dsth", enc->height, 0);
    av_opt_set_int(sws, "dst_format", enc->pix_fmt, 0);
    av_opt_set_int(sws, "sws_flags", SWS_BICUBIC, 0);
    av_opt_set_int(sws, "threads", 0, 0);
    if (sws_init_context(sws, nullptr, nullptr) < 0) return kTypeNotSupported;
    s.frame = av::makeFrame();
    s.source = av::makeFrame();
    if (!s.frame || !s.source) return kOutOfMemory;
    s.source->format = AV_PIX_FMT_BGR0;
    s.source->width = enc->width;
    s.source->height = enc->height;
    s.frame->format = enc->pix_fmt;
    s.frame->width = enc->width;
    s.frame->height = enc->height;
    if (av_frame_get_buffer(s.frame.get(), 0) < 0) return kOutOfMemory;
    s.encoder = std::move(enc);
    return kOk;
}

MediaResult LibavSinkWriter::openAudioEncoder(Stream& s) {
    const MediaType& out = s.outputType;
    const MediaType& in = s.inputType;
    // A compressed input of the output's own kind is written as it comes.
    if (in.subtype == out.subtype && out.subtype == Subtype::AAC) {
        if (in.samplesPerSecond == 0 || in.channels == 0 || in.userData.empty())
            return kTypeNotSupported;
        s.copy = true;
        return kOk;
    }
    if (in.subtype != Subtype::PCM || in.samplesPerSecond == 0 || in.channels == 0 ||
        (in.bitsPerSample != 0 && in.bitsPerSample != 16) || out.samplesPerSecond == 0 ||
        out.channels == 0 || in.channels > 8 || out.channels > 8)
        return kTypeNotSupported;
    const AVCodec* codec = chooseEncoder(out.subtype);
    if (!codec) return kEncoderNotFound;
    av::CodecContextPtr enc(avcodec_alloc_context3(codec));
    if (!enc) return kOutOfMemory;
    enc->sample_rate = static_cast<int>(out.samplesPerSecond);
    av_channel_layout_default(&enc->ch_layout, static_cast<int>(out.channels));
    enc->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    enc->bit_rate = static_cast<int64_t>(out.avgBytesPerSecond) * 8;
    enc->time_base = {1, enc->sample_rate};
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(enc.get(), codec, nullptr) < 0) return kTypeNotSupported;

    AVChannelLayout inLayout;
    av_channel_layout_default(&inLayout, static_cast<int>(in.channels));
    SwrContext* swr = nullptr;
    if (swr_alloc_set_opts2(&swr, &enc->ch_layout, enc->sample_fmt, enc->sample_rate,
                            &inLayout, AV_SAMPLE_FMT_S16,
                            static_cast<int>(in.samplesPerSecond), 0, nullptr) < 0)
        return kOutOfMemory;
    s.swr.reset(swr);
    if (swr_init(swr) < 0) return kTypeNotSupported;

    // Encoders that take any run length (PCM) get runs of 1024 samples.
    s.frameSamples = (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) || enc->frame_size <= 0
                         ? 1024
                         : enc->frame_size;
    s.fifo.reset(av_audio_fifo_alloc(enc->sample_fmt, enc->ch_layout.nb_channels, s.frameSamples));
    s.frame = av::makeFrame();
    if (!s.fifo || !s.frame) return kOutOfMemory;
    s.frame->format = enc->sample_fmt;
    s.frame->nb_samples = s.frameSamples;
    s.frame->sample_rate = enc->sample_rate;
    if (av_channel_layout_copy(&s.frame->ch_layout, &enc->ch_layout) < 0 ||
        av_frame_get_buffer(s.frame.get(), 0) < 0)
        return kOutOfMemory;
    s.encoder = std::move(enc);
    return kOk;
}

MediaResult LibavSinkWriter::setInputMediaType(uint32_t streamIndex, const MediaType& inputType,
                                               const EncoderParameters& parameters) {
    if (state_ != State::Configuring) return kInvalidRequest;
    Stream* s = stream(streamIndex);
    if (!s) return kInvalidStreamNumber;
    if (s->accepted) return kInvalidRequest;
    s->inputType = inputType;
    const MediaResult r = s->outputType.isVideo() ? openVideoEncoder(*s, parameters)
                                                  : openAudioEncoder(*s);
    if (failed(r)) {
        s->encoder.reset();
        s->sws.reset();
        s->swr.reset();
        s->fifo.reset();
        s->frame.reset();
        s->copy = false;
        return r;
    }
    s->accepted = true;
    return kOk;
}

MediaResult LibavSinkWriter::setSphericalVideo(uint32_t streamIndex, const SphericalVideo& v) {
    if (state_ != State::Configuring) return kInvalidRequest;
    Stream* s = stream(streamIndex);
    if (!s) return kInvalidStreamNumber;
    if (!s->outputType.isVideo()) return kInvalidArgument;
    s->spherical = true;
    s->sphericalVideo = v;
    return kOk;
}

MediaResult LibavSinkWriter::addSideData(Stream& s) {
    size_t size = 0;
    AVSphericalMapping* mapping = av_spherical_alloc(&size);
    if (!mapping) return kOutOfMemory;
    mapping->projection = AV_SPHERICAL_EQUIRECTANGULAR;
    if (av_stream_add_side_data(s.avStream, AV_PKT_DATA_SPHERICAL,
                                reinterpret_cast<uint8_t*>(mapping), size) < 0) {
        av_free(mapping);
        return kOutOfMemory;
    }
    if (s.sphericalVideo.packing == StereoPacking::Mono) return kOk;
    AVStereo3D* stereo = av_stereo3d_alloc();
    if (!stereo) return kOutOfMemory;
    // The left eye's view is the left half, or the top half: no inversion flag.
    stereo->type = s.sphericalVideo.packing == StereoPacking::SideBySide
                       ? AV_STEREO3D_SIDEBYSIDE
                       : AV_STEREO3D_TOPBOTTOM;
    if (av_stream_add_side_data(s.avStream, AV_PKT_DATA_STEREO3D,
                                reinterpret_cast<uint8_t*>(stereo), sizeof(*stereo)) < 0) {
        av_free(stereo);
        return kOutOfMemory;
    }
    return kOk;
}

MediaResult LibavSinkWriter::beginWriting() {
    if (state_ != State::Configuring) return kInvalidRequest;
    state_ = State::Failed;  // until the header is out
    const std::string muxer = format_->oformat->name;
    const bool mp4 = muxer == "mp4";
    const bool carriesSpherical = mp4 || muxer == "matroska" || muxer == "webm";
    bool anySpherical = false;
    for (auto& sp : streams_) {
        Stream& s = *sp;
        if (!s.accepted) continue;
        s.avStream = avformat_new_stream(format_.get(), nullptr);
        if (!s.avStream) return kOutOfMemory;
        AVCodecParameters* par = s.avStream->codecpar;
        if (s.copy) {
            par->codec_type = AVMEDIA_TYPE_AUDIO;
            par->codec_id = AV_CODEC_ID_AAC;
            par->sample_rate = static_cast<int>(s.inputType.samplesPerSecond);
            av_channel_layout_default(&par->ch_layout, static_cast<int>(s.inputType.channels));
            par->bit_rate = static_cast<int64_t>(s.inputType.avgBytesPerSecond) * 8;
            par->frame_size = 1024;
            par->extradata = static_cast<uint8_t*>(
                av_mallocz(s.inputType.userData.size() + AV_INPUT_BUFFER_PADDING_SIZE));
            if (!par->extradata) return kOutOfMemory;
            std::memcpy(par->extradata, s.inputType.userData.data(), s.inputType.userData.size());
            par->extradata_size = static_cast<int>(s.inputType.userData.size());
            s.avStream->time_base = {1, par->sample_rate};
        } else {
            if (avcodec_parameters_from_context(par, s.encoder.get()) < 0) return kOutOfMemory;
            s.avStream->time_base = s.encoder->time_base;
            if (s.outputType.isVideo()) {
                s.avStream->avg_frame_rate = s.encoder->framerate;
                s.avStream->r_frame_rate = s.encoder->framerate;
                if (par->codec_id == AV_CODEC_ID_RAWVIDEO)
                    par->codec_tag = avcodec_pix_fmt_to_codec_tag(AV_PIX_FMT_NV12);
            }
        }
        if (s.spherical && carriesSpherical) {
            const MediaResult r = addSideData(s);
            if (failed(r)) return r;
            anySpherical = true;
        }
    }
    if (format_->nb_streams == 0) return kInvalidRequest;
    // When the sound ends before the picture, the interleaver holds video packets back
    // until this much time has passed without sound: two seconds, not libavformat's ten
    // (at 4096 x 2048 that is 80 MB of packets held in memory).
    format_->max_interleave_delta = 2 * AV_TIME_BASE;
    // The MP4 muxer writes 360-degree boxes only when allowed to go beyond the standard.
    if (anySpherical && mp4) format_->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
    const int r = avformat_write_header(format_.get(), nullptr);
    if (r < 0) return fromAvError(r);
    // The header must reach the file now: a disk that is full or a device that refuses the
    // bytes shows here, not after frames have been reported as written.
    avio_flush(format_->pb);
    if (format_->pb->error < 0) return fromAvError(format_->pb->error);
    headerWritten_ = true;
    state_ = State::Writing;
    return kOk;
}

MediaResult LibavSinkWriter::encodeAndWrite(Stream& s, const AVFrame* frame) {
    int r = avcodec_send_frame(s.encoder.get(), frame);
    if (r < 0 && r != AVERROR_EOF) return fromAvError(r);
    for (;;) {
        r = avcodec_receive_packet(s.encoder.get(), s.packet.get());
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return kOk;
        if (r < 0) return fromAvError(r);
        av_packet_rescale_ts(s.packet.get(), s.encoder->time_base, s.avStream->time_base);
        s.packet->stream_index = s.avStream->index;
        r = av_interleaved_write_frame(format_.get(), s.packet.get());  // unrefs the packet
        if (r < 0) return fromAvError(r);
        // A failed write to the file (disk full) sticks to the I/O context; report it with
        // the sample that ran into it, not only at the end.
        if (format_->pb && format_->pb->error < 0) return fromAvError(format_->pb->error);
    }
}

MediaResult LibavSinkWriter::writeVideo(Stream& s, const MediaSample& sample) {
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
    // Durations in whole 100-ns ticks fall short of 1/rate (333,666 for 30000/1001), so a
    // long time line drifts behind the frame grid until two stamps round onto one slot
    // (after 250,250 frames at 30000/1001), which the encoder and the muxers refuse or
    // drop. A picture always takes a slot after the previous one.
    int64_t pts = av_rescale_q(sample.time(), kHnsBase, s.encoder->time_base);
    if (s.lastVideoPts != INT64_MIN && pts <= s.lastVideoPts) pts = s.lastVideoPts + 1;
    s.lastVideoPts = pts;
    s.frame->pts = pts;
    return encodeAndWrite(s, s.frame.get());
}

MediaResult LibavSinkWriter::drainFifo(Stream& s, bool all) {
    while (av_audio_fifo_size(s.fifo.get()) >= (all ? 1 : s.frameSamples)) {
        const int n = std::min(av_audio_fifo_size(s.fifo.get()), s.frameSamples);
        if (av_frame_make_writable(s.frame.get()) < 0) return kOutOfMemory;
        s.frame->nb_samples = n;
        if (av_audio_fifo_read(s.fifo.get(), reinterpret_cast<void**>(s.frame->data), n) != n)
            return kFail;
        s.frame->pts = s.nextAudioPts;
        s.nextAudioPts += n;
        const MediaResult r = encodeAndWrite(s, s.frame.get());
        if (failed(r)) return r;
    }
    return kOk;
}

MediaResult LibavSinkWriter::writePcm(Stream& s, const MediaSample& sample) {
    std::shared_ptr<MediaBuffer> buffer;
    MediaResult r = sample.convertToContiguousBuffer(&buffer);
    if (failed(r)) return r;
    const int inChannels = static_cast<int>(s.inputType.channels);
    const int inRate = static_cast<int>(s.inputType.samplesPerSecond);
    const uint8_t* data = buffer->data();
    int64_t count = static_cast<int64_t>(buffer->currentLength()) / (2 * inChannels);
    if (!s.audioStarted) {
        int64_t t = sample.time();
        // Sound before output time 0 is cut off here, so that the source's sound at the
        // audio start plays at 0 in every container (some cannot hold negative times).
        if (t < 0) {
            const int64_t skip = av_rescale(-t, inRate, kHnsPerSecond);
            if (skip >= count) return kOk;
            data += skip * 2 * inChannels;
            count -= skip;
            t = 0;
        }
        s.nextAudioPts = av_rescale_q(t, kHnsBase, s.encoder->time_base);
        s.audioStarted = true;
    }
    if (count == 0) return kOk;
    const int outCount = swr_get_out_samples(s.swr.get(), static_cast<int>(count));
    if (outCount < 0) return kFail;
    std::vector<uint8_t*> planes(static_cast<size_t>(s.encoder->ch_layout.nb_channels), nullptr);
    if (av_samples_alloc(planes.data(), nullptr, s.encoder->ch_layout.nb_channels,
                         std::max(outCount, 1), s.encoder->sample_fmt, 0) < 0)
        return kOutOfMemory;
    const uint8_t* in[1] = {data};
    const int converted = swr_convert(s.swr.get(), planes.data(), outCount, in,
                                      static_cast<int>(count));
    r = kOk;
    if (converted < 0) {
        r = kFail;
    } else if (converted > 0 &&
               av_audio_fifo_write(s.fifo.get(), reinterpret_cast<void**>(planes.data()),
                                   converted) != converted) {
        r = kOutOfMemory;
    }
    av_freep(&planes[0]);
    if (failed(r)) return r;
    return drainFifo(s, false);
}

MediaResult LibavSinkWriter::writeCopy(Stream& s, const MediaSample& sample) {
    std::shared_ptr<MediaBuffer> buffer;
    MediaResult r = sample.convertToContiguousBuffer(&buffer);
    if (failed(r)) return r;
    if (buffer->currentLength() == 0 || buffer->currentLength() > INT32_MAX / 2)
        return kInvalidArgument;
    AVPacket* p = s.packet.get();
    if (av_new_packet(p, static_cast<int>(buffer->currentLength())) < 0) return kOutOfMemory;
    std::memcpy(p->data, buffer->data(), buffer->currentLength());
    p->pts = p->dts = av_rescale_q(sample.time(), kHnsBase, s.avStream->time_base);
    p->duration = av_rescale_q(sample.duration(), kHnsBase, s.avStream->time_base);
    p->flags |= AV_PKT_FLAG_KEY;
    p->stream_index = s.avStream->index;
    const int w = av_interleaved_write_frame(format_.get(), p);
    if (w < 0) return fromAvError(w);
    if (format_->pb && format_->pb->error < 0) return fromAvError(format_->pb->error);
    return kOk;
}

MediaResult LibavSinkWriter::writeSample(uint32_t streamIndex, const MediaSample& sample) {
    if (state_ != State::Writing) return kNotAccepting;
    Stream* s = stream(streamIndex);
    if (!s || !s->avStream) return kInvalidStreamNumber;
    if (s->copy) return writeCopy(*s, sample);
    if (s->outputType.isVideo()) return writeVideo(*s, sample);
    return writePcm(*s, sample);
}

MediaResult LibavSinkWriter::flush(uint32_t streamIndex) {
    Stream* s = stream(streamIndex);
    if (!s) return kInvalidStreamNumber;
    if (state_ != State::Writing || !s->encoder) return kOk;
    if (s->fifo) av_audio_fifo_reset(s->fifo.get());
    if (s->swr) swr_init(s->swr.get());  // drops the resampler's held-back samples
    if (s->encoder->codec->capabilities & AV_CODEC_CAP_ENCODER_FLUSH)
        avcodec_flush_buffers(s->encoder.get());
    return kOk;
}

MediaResult LibavSinkWriter::finishFile() {
    MediaResult status = kOk;
    for (auto& sp : streams_) {
        Stream& s = *sp;
        if (!s.avStream || s.copy) continue;
        MediaResult r = kOk;
        if (s.fifo) {
            // What the resampler still holds, then the last short run.
            const int held = swr_get_out_samples(s.swr.get(), 0);
            if (held > 0) {
                std::vector<uint8_t*> planes(static_cast<size_t>(s.encoder->ch_layout.nb_channels));
                if (av_samples_alloc(planes.data(), nullptr, s.encoder->ch_layout.nb_channels,
                                     held, s.encoder->sample_fmt, 0) >= 0) {
                    const int n = swr_convert(s.swr.get(), planes.data(), held, nullptr, 0);
                    if (n > 0) av_audio_fifo_write(s.fifo.get(), reinterpret_cast<void**>(planes.data()), n);
                    av_freep(&planes[0]);
                }
            }
            r = drainFifo(s, true);
        }
        if (succeeded(r)) r = encodeAndWrite(s, nullptr);
        if (failed(r) && succeeded(status)) status = r;
    }
    const int t = av_write_trailer(format_.get());
    if (t < 0 && succeeded(status)) status = fromAvError(t);
    const int c = avio_closep(&format_->pb);
    if (c < 0 && succeeded(status)) status = fromAvError(c);
    return status;
}

MediaResult LibavSinkWriter::finalize() {
    if (state_ != State::Writing) return kNotAccepting;
    state_ = State::Finalizing;
    finalizer_ = std::thread([this] {
        const MediaResult status = finishFile();
        if (callback_) callback_->OnFinalize(status);
    });
    return kOk;
}

}  // namespace

MediaResult SinkWriter::create(const std::string& path, const SinkWriterOptions& options,
                               std::unique_ptr<SinkWriter>* out) {
    if (!out) return kInvalidArgument;
    out->reset();
    if (!platformStarted()) return kNotStarted;
    if (path.empty()) return kInvalidArgument;
    const char* muxer = options.container == ContainerType::Asf   ? "asf"
                        : options.container == ContainerType::Avi ? "avi"
                                                                  : nullptr;
    AVFormatContext* ctx = nullptr;
    if (avformat_alloc_output_context2(&ctx, nullptr, muxer, path.c_str()) < 0 || !ctx)
        return kUnsupportedFormat;
    av::OutputFormatPtr format(ctx);
    if (format->oformat->flags & AVFMT_NOFILE) return kUnsupportedFormat;
    // Through the file protocol only: a name such as "rtmp:x.mp4" stays a local file.
    const std::string url = "file:" + path;
    const int r = avio_open(&format->pb, url.c_str(), AVIO_FLAG_WRITE);
    if (r < 0) return fromAvError(r);
    *out = std::make_unique<LibavSinkWriter>(std::move(format), path, options.callback);
    return kOk;
}

MediaResult SinkWriter::create(const char16_t* path, const SinkWriterOptions& options,
                               std::unique_ptr<SinkWriter>* out) {
    if (!out) return kInvalidArgument;
    out->reset();
    if (!path) return kInvalidArgument;
    const std::optional<std::string> utf8 = utf16ToUtf8(path);
    if (!utf8) return kInvalidPath;
    return create(*utf8, options, out);
}

}  // namespace vellara::media
