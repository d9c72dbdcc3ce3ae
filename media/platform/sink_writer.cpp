// The sink writer on libavformat: streams added and set up, the header with its
// 360-degree side data, pictures stamped on the stream's time line, packets interleaved
// with av_interleaved_write_frame, compressed sound copied as it comes.
#include "media/platform/sink_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

extern "C" {
#include <libavutil/spherical.h>
#include <libavutil/stereo3d.h>
}

#include "media/platform/platform.h"
#include "media/platform/sink_stream.h"
#include "media/platform/utf16_path.h"

namespace vellara::media::sink {

LibavSinkWriter::~LibavSinkWriter() {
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

namespace {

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

}  // namespace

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
    // A fragment every fifth of a second, whatever the key frames: each starts where the last
    // ended, so the file plays to within a fraction of a second of wherever it was cut off, and
    // a disk that fills up shows in a few frames (the muxer holds a fragment in memory).
    AVDictionary* options = nullptr;
    fragmented_ = growing_ && (mp4 || muxer == "mov");
    if (fragmented_) {
        av_dict_set(&options, "movflags", "empty_moov+default_base_moof", 0);
        av_dict_set(&options, "frag_duration", "200000", 0);
    } else if (growing_ && muxer == "matroska") {
        // The muxer holds a cluster in memory until it closes it: a fifth of a second at most.
        av_dict_set(&options, "cluster_time_limit", "200", 0);
    }
    const int r = avformat_write_header(format_.get(), &options);
    av_dict_free(&options);
    if (r < 0) return fromAvError(r);
    // The header must reach the file now: a disk that is full or a device that refuses the
    // bytes shows here, not after frames have been reported as written.
    avio_flush(format_->pb);
    if (format_->pb->error < 0) return fromAvError(format_->pb->error);
    headerWritten_ = true;
    state_ = State::Writing;
    return kOk;
}

MediaResult LibavSinkWriter::remember(MediaResult failure) {
    if (succeeded(writeFailure_)) writeFailure_ = failure;
    return failure;
}

MediaResult LibavSinkWriter::checkFile() {
    // The I/O context buffers what the muxer writes, and a failed write to the file (disk
    // full) shows only once that buffer goes out: push it out with every packet, so that the
    // sample that ran into the failure reports it, not the trailer at the end.
    if (!format_->pb) return kOk;
    avio_flush(format_->pb);
    if (format_->pb->error < 0) return remember(fromAvError(format_->pb->error));
    return kOk;
}

int LibavSinkWriter::writePacket(AVPacket* packet) {
    if (fragmented_) {
        const auto index = static_cast<size_t>(packet->stream_index);
        if (writtenTimes_.size() <= index) writtenTimes_.resize(index + 1);
        writtenTimes_[index].push_back({packet->pts, packet->dts, packet->duration});
    }
    return av_interleaved_write_frame(format_.get(), packet);  // unrefs the packet
}

MediaResult LibavSinkWriter::encodeAndWrite(Stream& s, const AVFrame* frame) {
    int r = avcodec_send_frame(s.encoder.get(), frame);
    if (r < 0 && r != AVERROR_EOF) return remember(fromAvError(r));
    for (;;) {
        r = avcodec_receive_packet(s.encoder.get(), s.packet.get());
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return kOk;
        if (r < 0) return remember(fromAvError(r));
        av_packet_rescale_ts(s.packet.get(), s.encoder->time_base, s.avStream->time_base);
        s.packet->stream_index = s.avStream->index;
        r = writePacket(s.packet.get());
        if (r < 0) return remember(fromAvError(r));
        if (const MediaResult w = checkFile(); failed(w)) return w;
    }
}

MediaResult LibavSinkWriter::writeVideo(Stream& s, const MediaSample& sample) {
    AVFrame* frame = s.frame.get();
    const MediaResult converted =
        sample.picture() ? takePicture(s, *sample.picture(), &frame) : convertPicture(s, sample);
    if (failed(converted)) return converted;
    // long time line drifts behind the frame grid until two stamps round onto one slot
    // (after 250,250 frames at 30000/1001), which the encoder and the muxers refuse or
    // drop. A picture always takes a slot after the previous one.
    int64_t pts = av_rescale_q(sample.time(), kHnsBase, s.encoder->time_base);
    if (s.lastVideoPts != INT64_MIN && pts <= s.lastVideoPts) pts = s.lastVideoPts + 1;
    s.lastVideoPts = pts;
    frame->pts = pts;
    const MediaResult written = encodeAndWrite(s, frame);
    if (s.lent) av_frame_unref(s.lent.get());
    return written;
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
    const int w = writePacket(p);
    if (w < 0) return remember(fromAvError(w));
    return checkFile();
}

MediaResult LibavSinkWriter::writeSample(uint32_t streamIndex, const MediaSample& sample) {
    if (state_ != State::Writing) return kNotAccepting;
    Stream* s = stream(streamIndex);
    if (!s || !s->avStream) return kInvalidStreamNumber;
    if (failed(writeFailure_)) return writeFailure_;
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

}  // namespace vellara::media::sink

namespace vellara::media {

using sink::LibavSinkWriter;

bool nameGivesVideoContainer(const std::string& path) {
    const AVOutputFormat* format = av_guess_format(nullptr, path.c_str(), nullptr);
    return format && format->video_codec != AV_CODEC_ID_NONE && !(format->flags & AVFMT_NOFILE);
}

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
    for (const auto& [key, value] : options.metadata)
        if (av_dict_set(&format->metadata, key.c_str(), value.c_str(), 0) < 0) return kOutOfMemory;
    // Through the file protocol only: a name such as "rtmp:x.mp4" stays a local file.
    const std::string url = "file:" + path;
    const int r = avio_open(&format->pb, url.c_str(), AVIO_FLAG_WRITE);
    if (r < 0) return fromAvError(r);
    *out = std::make_unique<LibavSinkWriter>(std::move(format), path, options);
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
