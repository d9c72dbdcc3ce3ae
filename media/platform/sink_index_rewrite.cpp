// The rewrite of a grown file: demux the fragments, mux the same packets with the index at
// the front, move the result over the original.
#include "media/platform/sink_index_rewrite.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "media/platform/av_handles.h"

namespace vellara::media::sink {
namespace {

// The copy's streams: the codec parameters as the file holds them (its H.264 headers are in
// the file's own form, which its packets match, not in the encoder's), the rates, disposition
// and side data (the 360-degree boxes among them) as they were written.
MediaResult addStreams(AVFormatContext& out, const AVFormatContext& in, const AVFormatContext& written) {
    if (in.nb_streams != written.nb_streams) return kInvalidRequest;
    for (unsigned i = 0; i < written.nb_streams; ++i) {
        const AVStream* from = written.streams[i];
        AVStream* to = avformat_new_stream(&out, nullptr);
        if (!to) return kOutOfMemory;
        if (avcodec_parameters_copy(to->codecpar, in.streams[i]->codecpar) < 0) return kOutOfMemory;
        to->codecpar->codec_tag = 0;
        // The demuxer of fragments may not know the sound's frame size; the writer did.
        if (to->codecpar->frame_size == 0) to->codecpar->frame_size = from->codecpar->frame_size;
        to->time_base = from->time_base;
        to->avg_frame_rate = from->avg_frame_rate;
        to->r_frame_rate = from->r_frame_rate;
        to->disposition = from->disposition;
        for (int k = 0; k < from->nb_side_data; ++k) {
            const AVPacketSideData& sd = from->side_data[k];
            uint8_t* data = av_stream_new_side_data(to, sd.type, sd.size);
            if (!data) return kOutOfMemory;
            std::copy(sd.data, sd.data + sd.size, data);
        }
    }
    return kOk;
}

MediaResult copyPackets(AVFormatContext& in, AVFormatContext& out, const std::vector<std::vector<PacketTimes>>& times) {
    av::PacketPtr packet = av::makePacket();
    if (!packet) return kOutOfMemory;
    std::vector<size_t> next(out.nb_streams, 0);
    for (;;) {
        const int r = av_read_frame(&in, packet.get());
        if (r == AVERROR_EOF) return kOk;
        if (r < 0) return fromAvError(r);
        const unsigned s = static_cast<unsigned>(packet->stream_index);
        if (s >= out.nb_streams) {
            av_packet_unref(packet.get());
            continue;
        }
        if (s < times.size() && next[s] < times[s].size()) {
            const PacketTimes& t = times[s][next[s]++];
            packet->pts = t.pts;
            packet->dts = t.dts;
            packet->duration = t.duration;
        } else {
            av_packet_rescale_ts(packet.get(), in.streams[s]->time_base, out.streams[s]->time_base);
        }
        packet->pos = -1;
        const int w = av_interleaved_write_frame(&out, packet.get());
        if (w < 0) return fromAvError(w);
    }
}

MediaResult writeCopy(const std::string& path, const std::string& copy, const AVFormatContext& written,
                      const std::vector<std::vector<PacketTimes>>& times) {
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* inCtx = nullptr;
    const int o = avformat_open_input(&inCtx, ("file:" + path).c_str(), nullptr, &options);
    av_dict_free(&options);
    if (o < 0) return fromAvError(o);
    av::InputFormatPtr in(inCtx);

    AVFormatContext* outCtx = nullptr;
    if (avformat_alloc_output_context2(&outCtx, written.oformat, nullptr, copy.c_str()) < 0 || !outCtx)
        return kOutOfMemory;
    av::OutputFormatPtr out(outCtx);
    out->strict_std_compliance = written.strict_std_compliance;
    av_dict_copy(&out->metadata, written.metadata, 0);
    if (MediaResult r = addStreams(*out, *in, written); failed(r)) return r;
    const int a = avio_open(&out->pb, ("file:" + copy).c_str(), AVIO_FLAG_WRITE);
    if (a < 0) return fromAvError(a);
    av_dict_set(&options, "movflags", "faststart", 0);
    const int h = avformat_write_header(out.get(), &options);
    av_dict_free(&options);
    if (h < 0) return fromAvError(h);
    if (MediaResult r = copyPackets(*in, *out, times); failed(r)) return r;
    const int t = av_write_trailer(out.get());
    if (t < 0) return fromAvError(t);
    const int c = avio_closep(&out->pb);
    return c < 0 ? fromAvError(c) : kOk;
}

}  // namespace

MediaResult rewriteWithIndexInFront(const std::string& path, const AVFormatContext& written,
                                    const std::vector<std::vector<PacketTimes>>& times) {
    // Beside the original, so that the move is a rename within one file system.
    const std::string copy = path + ".index-" + std::to_string(::getpid()) + ".tmp";
    MediaResult r = writeCopy(path, copy, written, times);
    if (succeeded(r) && std::rename(copy.c_str(), path.c_str()) != 0) r = fromAvError(AVERROR(errno));
    if (failed(r)) ::unlink(copy.c_str());
    return r;
}

}  // namespace vellara::media::sink
