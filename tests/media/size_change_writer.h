// A test-only writer of one H.264 stream whose picture size changes in the middle (an MPEG-TS
// file with parameter sets in the stream), which the synthetic-media library does not make:
// the pictures are frame-index pictures from synth, the encoding is libav's, nothing of the
// media layer is used.
#pragma once

#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "synth/frame_index_code.h"
#include "synth/picture.h"

namespace vellara::media::testing {

// Writes frames 0.. of sizes[0] for `perSize` frames, then sizes[1], ... at 30/1.
// Returns an empty string on success, else what failed.
inline std::string writeSizeChangingVideo(const std::string& path, const std::vector<std::pair<int, int>>& sizes,
                                          int perSize) {
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, "mpegts", path.c_str()) < 0) return "no mpegts muxer";
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) return "no libx264";
    AVStream* st = avformat_new_stream(out, nullptr);
    st->time_base = {1, 90000};
    std::string error;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int index = 0;
    bool headerWritten = false;
    for (const auto& [w, h] : sizes) {
        AVCodecContext* c = avcodec_alloc_context3(codec);
        c->width = w;
        c->height = h;
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->time_base = {1, 30};
        c->framerate = {30, 1};
        c->gop_size = perSize;
        c->max_b_frames = 0;
        AVDictionary* opts = nullptr;
        av_dict_set(&opts, "preset", "veryfast", 0);
        av_dict_set(&opts, "x264-params", "scenecut=0:repeat-headers=1", 0);
        if (avcodec_open2(c, codec, &opts) < 0) error = "cannot open the encoder";
        av_dict_free(&opts);
        if (error.empty() && !headerWritten) {
            avcodec_parameters_from_context(st->codecpar, c);
            if (avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(out, nullptr) < 0)
                error = "cannot start the file";
            headerWritten = true;
        }
        for (int k = 0; error.empty() && k <= perSize; ++k) {
            const bool flush = k == perSize;
            if (!flush) {
                frame->format = AV_PIX_FMT_YUV420P;
                frame->width = w;
                frame->height = h;
                av_frame_get_buffer(frame, 0);
                synth::YuvPlanes p;
                p.width = w;
                p.height = h;
                for (int i = 0; i < 3; ++i) {
                    p.data[i] = frame->data[i];
                    p.stride[i] = frame->linesize[i];
                }
                synth::drawFrameIndex(index, p);
                frame->pts = index++;
            }
            avcodec_send_frame(c, flush ? nullptr : frame);
            av_frame_unref(frame);
            while (avcodec_receive_packet(c, pkt) == 0) {
                av_packet_rescale_ts(pkt, c->time_base, st->time_base);
                pkt->stream_index = 0;
                av_interleaved_write_frame(out, pkt);
            }
        }
        avcodec_free_context(&c);
    }
    if (error.empty()) av_write_trailer(out);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    if (out->pb) avio_closep(&out->pb);
    avformat_free_context(out);
    return error;
}

}  // namespace vellara::media::testing
