// The join on libavformat: demux every segment twice (once to check it, once to copy it),
// remux its packets into one output, and copy the sound's AAC packets alongside, up to each
// picture's time.
#include "media/platform/segment_join.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>
#include <utility>

#include "media/platform/av_handles.h"
#include "media/platform/read_retry.h"

namespace vellara::media {
namespace {

namespace fs = std::filesystem;

std::string avText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// av_read_frame with "try again" ridden out (bounded waits), and a failed read that the
// demuxer reports as the end of the file given as the failure it is.
int readPacket(AVFormatContext* ctx, AVPacket* packet) {
    for (int again = 0;; ++again) {
        int r = av_read_frame(ctx, packet);
        if (r == AVERROR(EAGAIN) && again < kMaxAgainInRow) {
            std::this_thread::sleep_for(std::chrono::microseconds(againWaitMicros(again)));
            continue;
        }
        if (r == AVERROR_EOF && ctx->pb && ctx->pb->error < 0 && ctx->pb->error != AVERROR_EOF)
            r = ctx->pb->error;
        return r;
    }
}

std::string segmentName(size_t k, const SegmentFile& s) {
    return "segment " + std::to_string(k) + " (" + s.path + ")";
}

bool headerIncomplete(const AVFormatContext* ctx) {
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVStream* st = ctx->streams[i];
        const AVCodecParameters* par = st->codecpar;
        if (par->codec_id == AV_CODEC_ID_NONE) return true;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO &&
            (par->width <= 0 || par->height <= 0 || par->extradata_size <= 0 || st->avg_frame_rate.num <= 0))
            return true;
        if (par->codec_type == AVMEDIA_TYPE_AUDIO && (par->sample_rate <= 0 || par->ch_layout.nb_channels <= 0))
            return true;
    }
    return ctx->nb_streams == 0;
}

struct OpenedSegment {
    av::InputFormatPtr format;
    AVStream* video = nullptr;
    AVRational rate{0, 1};  // pictures a second, as the writer stamped them
};

// A cut-off growing MP4 or MOV states no usable rate (its average is measured over stamps
// that its fragments moved by the sound's priming); the writer's own frame duration, on its
// first picture, does. The file is opened afresh after that look.
std::string cutOffRate(size_t k, const SegmentFile& s, OpenedSegment& out);

// Opens a segment and finds its one picture stream; "" or the problem.
std::string openSegment(size_t k, const SegmentFile& s, OpenedSegment& out) {
    std::error_code ec;
    if (!fs::exists(s.path, ec))
        return segmentName(k, s) + " is missing: its part of the job has not run, or has failed";
    AVFormatContext* ctx = nullptr;
    const int r = avformat_open_input(&ctx, s.path.c_str(), nullptr, nullptr);
    if (r < 0) return segmentName(k, s) + " is damaged: it cannot be read (" + avText(r) + ")";
    out.format.reset(ctx);
    // The container's header says all the join needs of a segment the library wrote;
    // probing decodes pictures, which at 4096 x 2048 costs more than the copy itself.
    if (headerIncomplete(ctx) && avformat_find_stream_info(ctx, nullptr) < 0)
        return segmentName(k, s) + " is damaged: its streams cannot be read";
    if (s.cutOff) {
        const int index = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (index < 0) return segmentName(k, s) + " holds no picture stream";
        for (unsigned i = 0; i < ctx->nb_streams; ++i)
            ctx->streams[i]->discard = static_cast<int>(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
        out.video = ctx->streams[index];
        if (out.rate.num > 0) return {};
        // Matroska states the rate of its pictures whole; a fragmented MP4 or MOV does not.
        if (!std::strstr(ctx->iformat->name, "mov")) {
            out.rate = out.video->avg_frame_rate;
            return {};
        }
        return cutOffRate(k, s, out);
    }
    if (ctx->nb_streams != 1 || ctx->streams[0]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
        return segmentName(k, s) + " is not a segment: it must hold one picture stream and nothing else";
    out.video = ctx->streams[0];
    out.rate = out.video->avg_frame_rate;
    return {};
}

std::string cutOffRate(size_t k, const SegmentFile& s, OpenedSegment& out) {
    av::PacketPtr packet = av::makePacket();
    if (!packet) return "out of memory";
    int64_t duration = 0;
    while (duration <= 0 && readPacket(out.format.get(), packet.get()) >= 0) {
        if (packet->stream_index == out.video->index) duration = packet->duration > 0 ? packet->duration : -1;
        av_packet_unref(packet.get());
    }
    if (duration <= 0) return segmentName(k, s) + " holds no picture that says its duration";
    const AVRational base = out.video->time_base;
    av_reduce(&out.rate.num, &out.rate.den, base.den, base.num * duration, INT32_MAX);
    const AVRational rate = out.rate;
    out = OpenedSegment();
    out.rate = rate;
    return openSegment(k, s, out);
}

// The picture stream's frame duration in its own time base, as the writer stamps frames.
int64_t frameTime(int64_t frame, AVRational rate, AVRational base) {
    return av_rescale_q(frame, av_inv_q(rate), base);
}

// Everything about one segment that must agree with the others.
struct SegmentFacts {
    AVRational rate{0, 1};
    AVRational base{0, 1};
    std::vector<uint8_t> extradata;
    int64_t firstPts = 0;
};

std::string checkOne(size_t k, const SegmentFile& s, const JoinRequest& req, SegmentFacts& facts) {
    OpenedSegment seg;
    if (auto e = openSegment(k, s, seg); !e.empty()) return e;
    const AVCodecParameters* par = seg.video->codecpar;
    if (par->codec_id != AV_CODEC_ID_H264)
        return segmentName(k, s) + " is not an h264 video";
    if (par->width != req.width || par->height != req.height)
        return segmentName(k, s) + " is " + std::to_string(par->width) + "x" + std::to_string(par->height) +
               ", but the job's frames are " + std::to_string(req.width) + "x" + std::to_string(req.height);
    facts.rate = seg.rate;
    facts.base = seg.video->time_base;
    if (facts.rate.num <= 0 || facts.rate.den <= 0 ||
        std::abs(av_q2d(facts.rate) - req.outputRate) > 1e-6 * req.outputRate)
        return segmentName(k, s) + " does not run at the job's frame rate";
    facts.extradata.assign(par->extradata, par->extradata + par->extradata_size);

    av::PacketPtr packet = av::makePacket();
    if (!packet) return "out of memory";
    std::vector<int64_t> times;
    bool firstIsKey = false;
    for (;;) {
        if (s.cutOff && static_cast<int64_t>(times.size()) == s.frames) break;
        const int r = readPacket(seg.format.get(), packet.get());
        if (r == AVERROR_EOF) break;
        if (r < 0) return segmentName(k, s) + " is damaged: it cannot be read on (" + avText(r) + ")";
        if (packet->stream_index != seg.video->index) {
            av_packet_unref(packet.get());
            continue;
        }
        if (packet->pts == AV_NOPTS_VALUE || packet->size <= 0 || (packet->flags & AV_PKT_FLAG_CORRUPT)) {
            av_packet_unref(packet.get());
            return segmentName(k, s) + " is damaged: frame " + std::to_string(times.size()) + " is broken";
        }
        if (times.empty()) firstIsKey = (packet->flags & AV_PKT_FLAG_KEY) != 0;
        times.push_back(packet->pts);
        av_packet_unref(packet.get());
    }
    if (static_cast<int64_t>(times.size()) != s.frames)
        return segmentName(k, s) + " holds " + std::to_string(times.size()) + " frames, not " +
               std::to_string(s.frames) + ": it is incomplete";
    if (!firstIsKey) return segmentName(k, s) + " does not begin with a key frame";
    std::sort(times.begin(), times.end());
    facts.firstPts = times.empty() ? 0 : times[0];
    // The pictures of a cut-off file are stamped afresh, one frame apart, as they are copied.
    if (s.cutOff) {
        if (std::adjacent_find(times.begin(), times.end()) != times.end())
            return segmentName(k, s) + " repeats a time stamp";
        return {};
    }
    for (size_t j = 0; j < times.size(); ++j)
        if (times[j] - facts.firstPts != frameTime(static_cast<int64_t>(j), facts.rate, facts.base))
            return segmentName(k, s) + " has a gap or a repeat in its time stamps at frame " + std::to_string(j);
    return {};
}

// The sound source's AAC packets, copied from the job's sound start on, on the output's
// time line (0 = the first picture). A sound to encode was written as AAC beforehand, by the
// layer's sink, as the encoder writes a single run's.
class SoundTrack {
public:
    std::string open(const JoinSound& sound, AVFormatContext* output);
    // Writes the sound up to `until` seconds of the output's time line.
    std::string writeUpTo(double until);
    bool active() const { return stream_ != nullptr; }

private:
    std::string writePacket(AVPacket* p, AVRational from);

    AVFormatContext* output_ = nullptr;
    AVStream* stream_ = nullptr;
    av::InputFormatPtr source_;
    std::string sourcePath_;
    AVStream* sourceStream_ = nullptr;
    double start_ = 0;
    av::PacketPtr packet_;
    bool sourceEnded_ = false;
    double written_ = 0;  // seconds of the output's time line that the sound has reached
};

std::string SoundTrack::open(const JoinSound& sound, AVFormatContext* output) {
    output_ = output;
    sourcePath_ = sound.path;
    start_ = sound.start;
    AVFormatContext* ctx = nullptr;
    const std::string url = "file:" + sound.path;
    if (avformat_open_input(&ctx, url.c_str(), nullptr, nullptr) < 0)
        return "cannot open " + sound.path + " for its sound";
    source_.reset(ctx);
    if (headerIncomplete(ctx) && avformat_find_stream_info(ctx, nullptr) < 0)
        return "cannot read the streams of " + sound.path;
    // The job's start counts from the file's earliest stream, as the library's reader does;
    // the packets' stamps count from the clock's own zero.
    if (ctx->start_time != AV_NOPTS_VALUE) start_ += static_cast<double>(ctx->start_time) / AV_TIME_BASE;
    const int index = av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0) return sound.path + " has no sound to carry";
    sourceStream_ = ctx->streams[index];
    if (sourceStream_->codecpar->codec_id != AV_CODEC_ID_AAC) return "the sound of " + sound.path + " is not AAC";
    for (unsigned i = 0; i < ctx->nb_streams; ++i)
        ctx->streams[i]->discard = static_cast<int>(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    if (start_ > 0) {
        const int64_t at = av_rescale_q(static_cast<int64_t>(start_ * AV_TIME_BASE), AV_TIME_BASE_Q,
                                        sourceStream_->time_base);
        av_seek_frame(ctx, index, at, AVSEEK_FLAG_BACKWARD);
    }
    packet_ = av::makePacket();
    if (!packet_) return "out of memory";
    stream_ = avformat_new_stream(output, nullptr);
    if (!stream_) return "out of memory";
    if (avcodec_parameters_copy(stream_->codecpar, sourceStream_->codecpar) < 0) return "out of memory";
    stream_->codecpar->codec_tag = 0;
    stream_->time_base = sourceStream_->time_base;
    return {};
}

std::string SoundTrack::writePacket(AVPacket* p, AVRational from) {
    av_packet_rescale_ts(p, from, stream_->time_base);
    p->stream_index = stream_->index;
    const int r = av_interleaved_write_frame(output_, p);
    if (r < 0) return "cannot write the sound: " + avText(r);
    return {};
}

std::string SoundTrack::writeUpTo(double until) {
    while (stream_ && !sourceEnded_ && written_ < until) {
        const int r = readPacket(source_.get(), packet_.get());
        if (r < 0 && r != AVERROR_EOF) return "cannot read the sound of " + sourcePath_ + " on (" + avText(r) + ")";
        if (r < 0) {
            sourceEnded_ = true;
            break;
        }
        if (packet_->stream_index != sourceStream_->index || packet_->pts == AV_NOPTS_VALUE) {
            av_packet_unref(packet_.get());
            continue;
        }
        const AVRational base = sourceStream_->time_base;
        const double t = packet_->pts * av_q2d(base) - start_;
        // A packet that begins before the start would play sound from before the first
        // picture; it is left out.
        const double halfSample = 0.5 / std::max(sourceStream_->codecpar->sample_rate, 1);
        if (t < -halfSample) {
            av_packet_unref(packet_.get());
            continue;
        }
        const int64_t shift = av_rescale_q(static_cast<int64_t>(std::llround(start_ * AV_TIME_BASE)),
                                           AV_TIME_BASE_Q, base);
        packet_->pts -= shift;
        if (packet_->dts != AV_NOPTS_VALUE) packet_->dts -= shift;
        written_ = t + packet_->duration * av_q2d(base);
        if (auto e = writePacket(packet_.get(), base); !e.empty()) return e;
    }
    return {};
}

// The picture stream of the output, set up like the segments' own.
std::string addVideoStream(AVFormatContext* out, const OpenedSegment& first, AVStream*& stream,
                           bool& spherical) {
    stream = avformat_new_stream(out, nullptr);
    if (!stream) return "out of memory";
    if (avcodec_parameters_copy(stream->codecpar, first.video->codecpar) < 0) return "out of memory";
    stream->codecpar->codec_tag = 0;
    stream->time_base = first.video->time_base;
    stream->avg_frame_rate = first.rate;
    stream->r_frame_rate = av_cmp_q(first.rate, first.video->avg_frame_rate) == 0 ? first.video->r_frame_rate : first.rate;
    // The 360-degree metadata the library wrote into every segment, as it would have
    // written it into a single run's file.
    spherical = false;
    for (const AVPacketSideDataType type : {AV_PKT_DATA_SPHERICAL, AV_PKT_DATA_STEREO3D}) {
        size_t size = 0;
        const uint8_t* data = av_stream_get_side_data(first.video, type, &size);
        if (!data) continue;
        uint8_t* copy = av_stream_new_side_data(stream, type, size);
        if (!copy) return "out of memory";
        std::memcpy(copy, data, size);
        if (type == AV_PKT_DATA_SPHERICAL) spherical = true;
    }
    return {};
}

// Copies segment k's packets, stamped at their place in the job, with the sound brought
// along up to each picture.
std::string copySegment(size_t k, const SegmentFile& s, AVFormatContext* out, AVStream* video,
                        SoundTrack& sound, JoinFailure& kind) {
    kind = JoinFailure::Segment;
    OpenedSegment seg;
    if (auto e = openSegment(k, s, seg); !e.empty()) return e;
    av::PacketPtr packet = av::makePacket();
    if (!packet) return "out of memory";
    const AVRational base = seg.video->time_base;
    const AVRational rate = seg.rate;
    int64_t firstPts = AV_NOPTS_VALUE;
    for (int64_t copied = 0;; ++copied) {
        if (s.cutOff && copied == s.frames) break;
        const int r = readPacket(seg.format.get(), packet.get());
        if (r == AVERROR_EOF) break;
        if (r < 0) return segmentName(k, s) + " is damaged: it cannot be read on (" + avText(r) + ")";
        if (packet->stream_index != seg.video->index) {
            av_packet_unref(packet.get());
            --copied;
            continue;
        }
        // Packets come in decoding order, which is picture order here (no reordering).
        if (firstPts == AV_NOPTS_VALUE) firstPts = packet->pts;
        if (s.cutOff) {
            packet->pts = packet->dts = frameTime(s.firstFrame + copied, rate, base);
            packet->duration = frameTime(1, rate, base);
        } else {
            const int64_t shift = frameTime(s.firstFrame, rate, base) - firstPts;
            packet->pts += shift;
            if (packet->dts != AV_NOPTS_VALUE) packet->dts += shift;
        }
        const double time = packet->pts * av_q2d(base);
        if (auto e = sound.writeUpTo(time + av_q2d(av_inv_q(rate))); !e.empty()) {
            kind = JoinFailure::Sound;
            return "the sound: " + e;
        }
        av_packet_rescale_ts(packet.get(), base, video->time_base);
        packet->stream_index = video->index;
        packet->pos = -1;
        const int w = av_interleaved_write_frame(out, packet.get());
        if (w < 0) {
            kind = JoinFailure::Output;
            return "cannot write the joined file: " + avText(w);
        }
    }
    return {};
}

std::string temporaryName(const std::string& output) {
    const fs::path p(output);
    return (p.parent_path() / ("." + p.filename().string() + ".joining-" + std::to_string(::getpid()))).string();
}

// Writes the joined file at `temp`; on failure result says what kind and why.
bool writeJoined(const JoinRequest& req, const std::string& temp, JoinResult& result) {
    auto fail = [&result](JoinFailure kind, std::string why) {
        result.failure = kind;
        result.problem = std::move(why);
        return false;
    };
    AVFormatContext* ctx = nullptr;
    // The container follows the result's name, not the temporary one.
    if (avformat_alloc_output_context2(&ctx, nullptr, nullptr, req.output.c_str()) < 0 || !ctx)
        return fail(JoinFailure::Output, "the name " + req.output + " does not say what kind of video file to write");
    av::OutputFormatPtr out(ctx);
    OpenedSegment first;
    if (auto e = openSegment(0, req.segments[0], first); !e.empty()) return fail(JoinFailure::Segment, e);
    AVStream* video = nullptr;
    bool spherical = false;
    if (auto e = addVideoStream(ctx, first, video, spherical); !e.empty()) return fail(JoinFailure::Output, e);
    first = OpenedSegment();
    SoundTrack sound;
    if (req.sound)
        if (auto e = sound.open(*req.sound, ctx); !e.empty()) return fail(JoinFailure::Sound, "the sound: " + e);
    if (!req.comment.empty() && av_dict_set(&ctx->metadata, "comment", req.comment.c_str(), 0) < 0)
        return fail(JoinFailure::Output, "out of memory");
    if (spherical && std::strcmp(ctx->oformat->name, "mp4") == 0)
        ctx->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
    ctx->max_interleave_delta = 2 * AV_TIME_BASE;
    const std::string url = "file:" + temp;
    if (int r = avio_open(&ctx->pb, url.c_str(), AVIO_FLAG_WRITE); r < 0)
        return fail(JoinFailure::Output, "cannot create " + temp + ": " + avText(r));
    if (int r = avformat_write_header(ctx, nullptr); r < 0)
        return fail(JoinFailure::Output, "cannot start the joined file: " + avText(r));
    for (size_t k = 0; k < req.segments.size(); ++k) {
        JoinFailure kind = JoinFailure::None;
        if (auto e = copySegment(k, req.segments[k], ctx, video, sound, kind); !e.empty()) return fail(kind, e);
        result.frames += req.segments[k].frames;
    }
    if (auto e = sound.writeUpTo(static_cast<double>(result.frames) / req.outputRate); !e.empty())
        return fail(JoinFailure::Sound, "the sound: " + e);
    result.sound = sound.active();
    if (int r = av_write_trailer(ctx); r < 0)
        return fail(JoinFailure::Output, "cannot complete the joined file: " + avText(r));
    if (int r = avio_closep(&ctx->pb); r < 0)
        return fail(JoinFailure::Output, "cannot complete the joined file: " + avText(r));
    return true;
}

}  // namespace

std::string checkSegment(const JoinRequest& req, size_t index) {
    if (index >= req.segments.size()) return "the job has no segment " + std::to_string(index);
    SegmentFacts facts;
    return checkOne(index, req.segments[index], req, facts);
}

bool checkSegments(const JoinRequest& req, JoinResult& result) {
    auto fail = [&result](std::string why) {
        result.failure = JoinFailure::Segment;
        result.problem = std::move(why);
        return false;
    };
    if (req.segments.empty()) return fail("the job has no segments");
    SegmentFacts firstFacts;
    for (size_t k = 0; k < req.segments.size(); ++k) {
        SegmentFacts facts;
        if (auto e = checkOne(k, req.segments[k], req, facts); !e.empty()) return fail(e);
        if (k == 0) {
            firstFacts = facts;
            continue;
        }
        // One stream header serves the whole file: every segment must have been encoded
        // with the same settings, on the same time base.
        if (facts.extradata != firstFacts.extradata || av_cmp_q(facts.rate, firstFacts.rate) != 0 ||
            av_cmp_q(facts.base, firstFacts.base) != 0)
            return fail(segmentName(k, req.segments[k]) + " was encoded with other settings than segment 0");
    }
    return true;
}

JoinResult joinCheckedSegments(const JoinRequest& req) {
    JoinResult result;
    const std::string temp = temporaryName(req.output);
    bool joined = writeJoined(req, temp, result);
    std::error_code ec;
    if (joined) {
        fs::rename(temp, req.output, ec);
        if (ec) {
            result.failure = JoinFailure::Output;
            result.problem = "cannot put the joined file in place as " + req.output + ": " + ec.message();
            joined = false;
        }
    }
    if (!joined) {
        fs::remove(temp, ec);
        return result;
    }
    result.bytes = static_cast<int64_t>(fs::file_size(req.output, ec));
    return result;
}

JoinResult joinSegments(const JoinRequest& req) {
    JoinResult result;
    if (!checkSegments(req, result)) return result;
    return joinCheckedSegments(req);
}

}  // namespace vellara::media
