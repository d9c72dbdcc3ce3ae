// The reader's engine on libavformat/libavcodec: opening, stream selection, types,
// positioning, demuxing and decoding.
#include "media/platform/reader_core.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "media/platform/fault_injection.h"
#include "media/platform/reader_stream.h"

namespace vellara::media {

namespace {

// Decode failures in a row after which a stream counts as broken (and ends).
constexpr int kMaxDecodeErrorsInRow = 256;
// Re-seeks, each one key frame further back, to find a key frame shown at or before the
// position (in files with frame reordering the index points at decoding times).
constexpr int kMaxSeekAttempts = 8;

// Containers the reader opens. Anything else (playlists, image sequences, text shown as
// pictures) is refused, so a "video" cannot make the reader open other files.
constexpr const char* kFormatWhitelist =
    "mov,matroska,avi,asf,mpegts,flv,mpeg,h264,hevc,m4v,wav,aac,mp3,ogg,flac";

Subtype subtypeOf(AVCodecID id) {
    switch (id) {
    case AV_CODEC_ID_H264: return Subtype::H264;
    case AV_CODEC_ID_HEVC: return Subtype::HEVC;
    case AV_CODEC_ID_WMV1: return Subtype::WMV1;
    case AV_CODEC_ID_AAC: return Subtype::AAC;
    case AV_CODEC_ID_WMAV2: return Subtype::WMAv2;
    case AV_CODEC_ID_MP3: return Subtype::MP3;
    case AV_CODEC_ID_PCM_S16LE: return Subtype::PCM;
    default: break;
    }
    return avcodec_get_type(id) == AVMEDIA_TYPE_AUDIO ? Subtype::OtherAudio : Subtype::OtherVideo;
}

// The stream's own type, as stored: the codec, and the picture or sound parameters.
// Cover art (an attached picture) is no video stream.
MediaType nativeTypeOf(const AVStream& st) {
    const AVCodecParameters* par = st.codecpar;
    MediaType t;
    t.subtype = subtypeOf(par->codec_id);
    t.avgBitRate = static_cast<uint32_t>(std::clamp<int64_t>(par->bit_rate, 0, UINT32_MAX));
    if (par->extradata && par->extradata_size > 0)
        t.userData.assign(par->extradata, par->extradata + par->extradata_size);
    t.flags = kCompressed;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO && !(st.disposition & AV_DISPOSITION_ATTACHED_PIC)) {
        t.major = MajorType::Video;
        t.frameWidth = static_cast<uint32_t>(par->width);
        t.frameHeight = static_cast<uint32_t>(par->height);
        const AVRational r = st.avg_frame_rate.num > 0 ? st.avg_frame_rate : st.r_frame_rate;
        if (r.num > 0 && r.den > 0) {
            t.frameRateNumerator = static_cast<uint32_t>(r.num);
            t.frameRateDenominator = static_cast<uint32_t>(r.den);
        }
        AVRational aspect = par->sample_aspect_ratio;
        if (aspect.num <= 0 || aspect.den <= 0) aspect = {1, 1};
        t.pixelAspectNumerator = static_cast<uint32_t>(aspect.num);
        t.pixelAspectDenominator = static_cast<uint32_t>(aspect.den);
        t.interlaceMode = par->field_order == AV_FIELD_PROGRESSIVE ? kInterlaceProgressive
                          : par->field_order == AV_FIELD_UNKNOWN ? kInterlaceUnknown
                                                                 : kInterlaced;
        if (par->profile >= 0) t.profile = static_cast<uint32_t>(par->profile);
    } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
        t.major = MajorType::Audio;
        t.channels = static_cast<uint32_t>(std::max(par->ch_layout.nb_channels, 0));
        t.samplesPerSecond = static_cast<uint32_t>(std::max(par->sample_rate, 0));
        t.bitsPerSample = static_cast<uint32_t>(std::max(par->bits_per_coded_sample, 0));
        t.blockAlignment = static_cast<uint32_t>(std::max(par->block_align, 0));
        t.avgBytesPerSecond = t.avgBitRate / 8;
    }
    return t;
}

}  // namespace

ReaderCore::~ReaderCore() = default;

int64_t ReaderCore::toHns(int64_t ts, AVRational tb) const {
    return av_rescale_q(ts, tb, kHnsBase) - startHns_;
}

MediaResult ReaderCore::open(const std::string& url, const SourceReaderOptions& options,
                             std::unique_ptr<ReaderCore>* out) {
    if (url.empty()) return kInvalidArgument;
    // A plain path goes through the file protocol alone (a name with a colon stays a name);
    // a URL only through its own scheme.
    std::string target;
    std::string whitelist = "file";
    const size_t scheme = url.find("://");
    if (scheme != std::string::npos && scheme > 0 &&
        std::all_of(url.begin(), url.begin() + scheme,
                    [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' ||
                                        c == '-' || c == '.'; })) {
        whitelist = url.substr(0, scheme);
        // A network scheme needs its own transport, and nothing more.
        if (whitelist == "http") whitelist = "http,tcp";
        else if (whitelist == "https") whitelist = "https,tls,tcp";
        target = url;
    } else {
        target = "file:" + url;
    }

    std::unique_ptr<ReaderCore> core(new ReaderCore);
    core->options_ = options;
    AVDictionary* dict = nullptr;
    av_dict_set(&dict, "protocol_whitelist", whitelist.c_str(), 0);
    av_dict_set(&dict, "format_whitelist", kFormatWhitelist, 0);
    const bool network = whitelist.find("tcp") != std::string::npos;
    if (network && options.networkTimeoutMs > 0) {
        // Without a limit a server that stops sending blocks every later read for ever.
        // rw_timeout bounds each read of the URL's own protocol; "timeout" reaches the
        // socket beneath it (http passes its unused options down to tcp). Only for the
        // schemes that get a transport: other protocols read "timeout" otherwise.
        const int64_t us = int64_t{options.networkTimeoutMs} * 1000;
        av_dict_set_int(&dict, "rw_timeout", us, 0);
        av_dict_set_int(&dict, "timeout", us, 0);
    }
    AVFormatContext* ctx = nullptr;
    int ret = avformat_open_input(&ctx, target.c_str(), nullptr, &dict);
    av_dict_free(&dict);
    if (ret < 0) return fromAvError(ret);
    core->format_.reset(ctx);
    ret = avformat_find_stream_info(ctx, nullptr);
    if (ret < 0) return fromAvError(ret);
    if (ctx->nb_streams == 0) return kUnsupportedFormat;
    core->startHns_ =
        ctx->start_time == AV_NOPTS_VALUE ? 0 : av_rescale_q(ctx->start_time, AV_TIME_BASE_Q, kHnsBase);
    core->packet_ = av::makePacket();
    core->frame_ = av::makeFrame();
    if (!core->packet_ || !core->frame_) return kOutOfMemory;

    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        auto s = std::make_unique<Stream>();
        s->index = static_cast<int>(i);
        s->av = ctx->streams[i];
        s->native = nativeTypeOf(*s->av);
        if (s->native.isVideo() && core->firstVideo_ < 0) core->firstVideo_ = s->index;
        if (s->native.isAudio() && core->firstAudio_ < 0) core->firstAudio_ = s->index;
        s->current = s->native;
        core->streams_.push_back(std::move(s));
    }
    // As a platform reader would: the first video and the first audio stream start selected.
    if (core->firstVideo_ >= 0) core->streams_[core->firstVideo_]->selected = true;
    if (core->firstAudio_ >= 0) core->streams_[core->firstAudio_]->selected = true;
    *out = std::move(core);
    return kOk;
}

MediaResult ReaderCore::resolve(uint32_t selector, int* index) const {
    int i = -1;
    if (selector == kFirstVideoStream) i = firstVideo_;
    else if (selector == kFirstAudioStream) i = firstAudio_;
    else if (selector < streams_.size()) i = static_cast<int>(selector);
    if (i < 0) return kInvalidStreamNumber;
    *index = i;
    return kOk;
}

MediaResult ReaderCore::setStreamSelection(uint32_t stream, bool selected) {
    if (stream == kAllStreams) {
        for (auto& s : streams_) {
            s->selected = selected;
            if (!selected) s->clearQueue();
        }
        return kOk;
    }
    int i;
    if (MediaResult r = resolve(stream, &i); failed(r)) return r;
    streams_[i]->selected = selected;
    if (!selected) streams_[i]->clearQueue();
    return kOk;
}

MediaResult ReaderCore::getStreamSelection(uint32_t stream, bool* selected) const {
    int i;
    if (MediaResult r = resolve(stream, &i); failed(r)) return r;
    if (selected) *selected = streams_[i]->selected;
    return kOk;
}

MediaResult ReaderCore::getNativeMediaType(uint32_t stream, uint32_t index, MediaType* out) const {
    int i;
    if (MediaResult r = resolve(stream, &i); failed(r)) return r;
    if (index != 0) return kInvalidArgument;
    MediaType t = streams_[i]->native;
    if (t.isVideo() && faultActive(kFaultNoFrameRate)) t.frameRateNumerator = t.frameRateDenominator = 0;
    if (out) *out = t;
    return kOk;
}

MediaResult ReaderCore::getCurrentMediaType(uint32_t stream, MediaType* out) const {
    int i;
    if (MediaResult r = resolve(stream, &i); failed(r)) return r;
    MediaType t = streams_[i]->current;
    if (t.isVideo() && faultActive(kFaultNoFrameRate)) t.frameRateNumerator = t.frameRateDenominator = 0;
    if (out) *out = t;
    return kOk;
}

MediaResult ReaderCore::openDecoder(Stream& s) {
    if (s.codec) return kOk;
    const AVCodec* dec = avcodec_find_decoder(s.av->codecpar->codec_id);
    if (!dec) return kCodecNotFound;
    av::CodecContextPtr ctx(avcodec_alloc_context3(dec));
    if (!ctx) return kOutOfMemory;
    int ret = avcodec_parameters_to_context(ctx.get(), s.av->codecpar);
    if (ret < 0) return fromAvError(ret);
    ctx->pkt_timebase = s.av->time_base;
    if (s.native.isVideo()) {
        int threads = options_.decoderThreads;
        if (threads <= 0) threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 16u));
        ctx->thread_count = threads;
        ctx->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    }
    ret = avcodec_open2(ctx.get(), dec, nullptr);
    if (ret < 0) return fromAvError(ret);
    s.codec = std::move(ctx);
    return kOk;
}

MediaResult ReaderCore::setCurrentMediaType(uint32_t stream, const MediaType& p) {
    int i;
    if (MediaResult r = resolve(stream, &i); failed(r)) return r;
    Stream& s = *streams_[i];
    if (p.major != MajorType::Unknown && p.major != s.native.major) return kTypeNotSupported;
    if (p.subtype == s.native.subtype && p.subtype != Subtype::PCM) {
        // Back to the samples as stored.
        s.decoded = false;
        s.current = s.native;
        return kOk;
    }
    MediaType t;
    if (s.native.isVideo()) {
        if (p.subtype != Subtype::NV12 && p.subtype != Subtype::BGRX &&
            p.subtype != Subtype::Picture420)
            return kTypeNotSupported;
        if (faultActive(kFaultRefuseVideoConversion)) return kTypeNotSupported;
        const uint32_t w = p.frameWidth ? p.frameWidth : s.native.frameWidth;
        const uint32_t h = p.frameHeight ? p.frameHeight : s.native.frameHeight;
        if (w == 0 || h == 0 || w > 16384 || h > 16384) return kTypeNotSupported;
        const bool resized = w != s.native.frameWidth || h != s.native.frameHeight;
        // The decoder's own pictures come at their own size, never scaled.
        if (p.subtype == Subtype::Picture420 && resized) return kTypeNotSupported;
        if ((resized || p.subtype == Subtype::BGRX) && !options_.enableVideoProcessing)
            return kTypeNotSupported;
        t.major = MajorType::Video;
        t.subtype = p.subtype;
        t.frameWidth = w;
        t.frameHeight = h;
        t.frameRateNumerator = s.native.frameRateNumerator;
        t.frameRateDenominator = s.native.frameRateDenominator;
        t.pixelAspectNumerator = 1;
        t.pixelAspectDenominator = 1;
        t.interlaceMode = kInterlaceProgressive;
        t.flags = kAllSamplesIndependent;
        t.avgBitRate = 0;
    } else if (s.native.isAudio()) {
        if (p.subtype != Subtype::PCM) return kTypeNotSupported;
        if (p.bitsPerSample != 0 && p.bitsPerSample != 16) return kTypeNotSupported;
        const uint32_t rate = p.samplesPerSecond ? p.samplesPerSecond : s.native.samplesPerSecond;
        const uint32_t ch = p.channels ? p.channels : s.native.channels;
        if (rate < 1000 || rate > 768000 || ch < 1 || ch > 8) return kTypeNotSupported;
        if (faultActive(kFaultRefuseAudioConversion) &&
            (rate != s.native.samplesPerSecond || ch != s.native.channels))
            return kTypeNotSupported;
        t = pcmOutputType(rate, ch);
        completePcmType(t);
    } else {
        return kTypeNotSupported;
    }
    if (MediaResult r = openDecoder(s); failed(r)) return r == kCodecNotFound ? kTypeNotSupported : r;
    s.decoded = true;
    s.current = t;
    s.pending.reset();
    s.sws.reset();
    s.swr.reset();
    s.pool = std::make_shared<BufferPool>();
    return kOk;
}

MediaResult ReaderCore::getDuration(int64_t* hns) const {
    if (faultActive(kFaultNoDuration) || format_->duration == AV_NOPTS_VALUE || format_->duration <= 0)
        return kAttributeNotFound;
    if (hns) *hns = av_rescale_q(format_->duration, AV_TIME_BASE_Q, kHnsBase);
    return kOk;
}

MediaResult ReaderCore::getCharacteristics(uint32_t* c) const {
    if (faultActive(kFaultNoCharacteristics)) return kAttributeNotFound;
    uint32_t v = 0;
    if (format_->pb && (format_->pb->seekable & AVIO_SEEKABLE_NORMAL)) v |= kCanSeek;
    if (c) *c = v;
    return kOk;
}

MediaResult ReaderCore::getFirstSampleTime(uint32_t stream, int64_t* hns) const {
    int i;
    if (MediaResult r = resolve(stream, &i); failed(r)) return r;
    // The demuxer's start time of the stream: the first presentation time it met while
    // probing, after any edit list, on the same clock as the samples.
    const AVStream* st = streams_[i]->av;
    if (st->start_time == AV_NOPTS_VALUE) return kAttributeNotFound;
    if (hns) *hns = toHns(st->start_time, st->time_base);
    return kOk;
}

void ReaderCore::resetStreams() {
    for (auto& s : streams_) {
        s->clearQueue();
        s->pending.reset();
        s->draining = false;
        s->endOfStream = false;
        s->firstPacketDts = AV_NOPTS_VALUE;
        s->decodeErrors = 0;
        if (s->codec) avcodec_flush_buffers(s->codec.get());
        s->swr.reset();  // no sound of the old position may leak into the new one
    }
    demuxEnded_ = false;
    demuxError_ = kOk;
}

MediaResult ReaderCore::setCurrentPosition(int64_t hns) {
    if (hns < 0) hns = 0;
    // Far past any media (about 300 years), and small enough that adding the container's
    // start and rescaling to stream ticks cannot overflow.
    constexpr int64_t kLatestPosition = int64_t{1} << 60;
    if (hns > kLatestPosition) hns = kLatestPosition;
    int si = -1;
    if (firstVideo_ >= 0 && streams_[firstVideo_]->selected) si = firstVideo_;
    else
        for (auto& s : streams_)
            if (s->selected) { si = s->index; break; }
    int64_t duration = 0;
    const bool pastEnd = succeeded(getDuration(&duration)) && hns >= duration;

    const AVRational tb = si >= 0 ? streams_[si]->av->time_base : AV_TIME_BASE_Q;
    const int64_t target = av_rescale_q(hns + startHns_, kHnsBase, tb);
    int64_t seekTs = target;
    int64_t lastFirstDts = AV_NOPTS_VALUE;
    for (int attempt = 0; attempt < kMaxSeekAttempts; ++attempt) {
        int ret = av_seek_frame(format_.get(), si, seekTs, AVSEEK_FLAG_BACKWARD);
        if (ret < 0)
            ret = avformat_seek_file(format_.get(), si, INT64_MIN, seekTs, seekTs, 0);
        if (ret < 0) {
            if (attempt == 0) {
                resetStreams();
                return fromAvError(ret);
            }
            // No key frame further back: the earlier landing point is the best there is.
            av_seek_frame(format_.get(), si, lastFirstDts, AVSEEK_FLAG_BACKWARD);
            resetStreams();
            break;
        }
        resetStreams();
        if (pastEnd) break;
        // Check the picture shown first: it must not lie after the position.
        if (si < 0 || si != firstVideo_ || !streams_[si]->decoded) break;
        Stream& s = *streams_[si];
        ReadOutcome first;
        readDecoded(s, &first);
        if (!first.sample) break;  // the stream ended; reads will say so
        const int64_t firstDts = s.firstPacketDts;
        // Compared in the stream's own ticks: a position a fraction of a tick before a frame's
        // time (seconds truncated to 100 ns) still counts as that frame's.
        const int64_t firstTs = av_rescale_q(first.timestamp + startHns_, kHnsBase, tb);
        if (firstTs <= target || firstDts == AV_NOPTS_VALUE || attempt + 1 == kMaxSeekAttempts ||
            (lastFirstDts != AV_NOPTS_VALUE && firstDts >= lastFirstDts)) {
            s.pending = std::move(first.sample);
            break;
        }
        lastFirstDts = firstDts;
        seekTs = firstDts - 1;
    }
    if (pastEnd)
        for (auto& s : streams_) s->endOfStream = true;
    return kOk;
}

ReadOutcome ReaderCore::read(uint32_t stream) {
    ReadOutcome out;
    int i;
    out.status = resolve(stream, &i);
    if (failed(out.status)) return out;
    Stream& s = *streams_[i];
    out.streamIndex = static_cast<uint32_t>(i);
    if (!s.selected) {
        out.status = kInvalidRequest;
        return out;
    }
    if (s.endOfStream) {
        out.status = endOf(s, &out);
        return out;
    }
    if (faultActive(kFaultStreamTicks) && !s.tickGiven) {
        s.tickGiven = true;
        out.flags = kStreamTick;
        return out;
    }
    s.tickGiven = false;
    out.status = s.decoded ? readDecoded(s, &out) : readCompressed(s, &out);
    return out;
}

MediaResult ReaderCore::readCompressed(Stream& s, ReadOutcome* out) {
    AVPacket* pkt = packet_.get();
    if (!nextPacket(s, pkt)) return endOf(s, out);
    auto sample = MediaSample::create();
    auto buffer = MediaBuffer::create(static_cast<size_t>(pkt->size));
    std::memcpy(buffer->data(), pkt->data, static_cast<size_t>(pkt->size));
    buffer->setCurrentLength(static_cast<size_t>(pkt->size));
    sample->addBuffer(std::move(buffer));
    const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    sample->setTime(ts != AV_NOPTS_VALUE ? toHns(ts, s.av->time_base) : s.nextTime);
    sample->setDuration(faultActive(kFaultNoSampleDurations)
                            ? 0
                            : av_rescale_q(pkt->duration, s.av->time_base, kHnsBase));
    sample->setKeyFrame((pkt->flags & AV_PKT_FLAG_KEY) != 0);
    s.nextTime = sample->time() + sample->duration();
    av_packet_unref(pkt);
    out->timestamp = sample->time();
    out->sample = std::move(sample);
    return kOk;
}

MediaResult ReaderCore::readDecoded(Stream& s, ReadOutcome* out) {
    AVFrame* frame = frame_.get();
    AVPacket* pkt = packet_.get();
    for (;;) {
        if (s.pending) {
            out->timestamp = s.pending->time();
            out->sample = std::move(s.pending);
            return kOk;
        }
        int ret = avcodec_receive_frame(s.codec.get(), frame);
        if (ret == 0) {
            s.decodeErrors = 0;
            auto sample = s.native.isVideo() ? videoSample(s, frame) : audioSample(s, frame, false);
            av_frame_unref(frame);
            if (!sample) continue;  // the resampler kept everything back for now
            out->timestamp = sample->time();
            out->sample = std::move(sample);
            return kOk;
        }
        if (ret == AVERROR_EOF) {
            s.endOfStream = true;
            if (s.native.isAudio()) {
                if (auto rest = audioSample(s, nullptr, true)) {
                    // The resampler's last samples; the end comes with the next read.
                    out->timestamp = rest->time();
                    out->sample = std::move(rest);
                    return kOk;
                }
            }
            return endOf(s, out);
        }
        if (ret != AVERROR(EAGAIN)) {
            if (++s.decodeErrors > kMaxDecodeErrorsInRow) {
                s.endOfStream = true;
                out->flags |= kEndOfStream | kReadError;
                return kInvalidData;
            }
            if (s.draining) {
                s.endOfStream = true;
                return endOf(s, out);
            }
        }
        if (s.draining) {
            // A decoder that wants input after its end-of-data packet has nothing left.
            s.endOfStream = true;
            return endOf(s, out);
        }
        if (nextPacket(s, pkt)) {
            ret = avcodec_send_packet(s.codec.get(), pkt);
            av_packet_unref(pkt);
            // A corrupt packet is skipped; the decoder picks up again at the next good one.
            if (ret < 0 && ret != AVERROR(EAGAIN) && ++s.decodeErrors > kMaxDecodeErrorsInRow) {
                s.endOfStream = true;
                out->flags |= kEndOfStream | kReadError;
                return kInvalidData;
            }
        } else {
            // At the end of the data or at a read failure alike, the pictures decoded from
            // the packets read so far still come out before the stream stops.
            avcodec_send_packet(s.codec.get(), nullptr);
            s.draining = true;
        }
    }
}

MediaResult ReaderCore::flush(uint32_t stream) {
    if (stream == kAllStreams) {
        for (auto& s : streams_) {
            s->clearQueue();
            s->pending.reset();
        }
        return kOk;
    }
    int i;
    if (MediaResult r = resolve(stream, &i); failed(r)) return r;
    streams_[i]->clearQueue();
    streams_[i]->pending.reset();
    return kOk;
}

}  // namespace vellara::media
