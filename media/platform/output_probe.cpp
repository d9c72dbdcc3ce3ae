// The probe on libavformat: the demuxer's packets of the picture stream, counted while each
// one's bytes lie inside the file and its time stamp follows the one before by a frame.
#include "media/platform/output_probe.h"

#include <filesystem>

#include "media/platform/av_handles.h"

namespace vellara::media {

std::string probeOutput(const std::string& path, OutputProbe& probe) {
    probe = OutputProbe();
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return "cannot read " + path + ": " + ec.message();
    AVFormatContext* ctx = nullptr;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const std::string url = "file:" + path;
    const int opened = avformat_open_input(&ctx, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) return path + " cannot be read as a video file";
    av::InputFormatPtr format(ctx);
    const int index = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) return path + " holds no picture stream";
    const AVStream* video = ctx->streams[index];
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        if (ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) probe.sound = true;
        ctx->streams[i]->discard = static_cast<int>(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
    if (const AVDictionaryEntry* e = av_dict_get(ctx->metadata, "comment", nullptr, 0)) probe.comment = e->value;
    probe.width = video->codecpar->width;
    probe.height = video->codecpar->height;
    // The writer's rate: a cut-off growing file's average is measured over moved stamps.
    const AVRational rate = video->r_frame_rate.num > 0 ? video->r_frame_rate : video->avg_frame_rate;
    // A growing file cut off before its first fragment has no picture to tell its rate by:
    // it holds no whole frame, which is what the probe then says.
    probe.frameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0;
    av::PacketPtr packet = av::makePacket();
    if (!packet) return "out of memory";
    int64_t lastPts = AV_NOPTS_VALUE;
    // The library's encoder writes pictures in their own order (no reordering), so the whole
    // ones from the start are a run of packets with rising stamps. A cut-off growing file's
    // fragments after the first are read a sound priming's time late; the count is what tells.
    while (av_read_frame(ctx, packet.get()) >= 0) {
        const bool ours = packet->stream_index == index;
        bool whole = packet->size > 0 && !(packet->flags & AV_PKT_FLAG_CORRUPT) && packet->pos >= 0 &&
                     static_cast<uint64_t>(packet->pos + packet->size) <= size;
        // A picture cut off by the end of the file reads short of the size its index gives.
        if (whole && ours && packet->dts != AV_NOPTS_VALUE) {
            const AVIndexEntry* e =
                avformat_index_get_entry_from_timestamp(ctx->streams[index], packet->dts, AVSEEK_FLAG_ANY);
            if (e && e->pos == packet->pos && e->size != packet->size) whole = false;
        }
        const int64_t pts = packet->pts;
        const bool key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
        av_packet_unref(packet.get());
        if (!ours) continue;
        if (!whole || pts == AV_NOPTS_VALUE) break;
        if (probe.frames == 0 && !key) break;
        if (lastPts != AV_NOPTS_VALUE && pts <= lastPts) break;
        lastPts = pts;
        ++probe.frames;
    }
    probe.endTime = probe.frameRate > 0 ? static_cast<double>(probe.frames) / probe.frameRate : 0.0;
    return {};
}

}  // namespace vellara::media
