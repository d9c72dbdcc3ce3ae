// Test-only writers of streams whose format changes in the middle, which the synthetic-media
// library does not make: one H.264 stream whose picture size changes (MPEG-TS, parameter sets
// in the stream, frame-index pictures from synth), and one AAC stream whose rate and channel
// count change (MPEG-TS, ADTS headers carry each part's format). libav only; nothing of the
// media layer is used.
#pragma once

#include <cmath>
#include <cstring>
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
    // Looked up by name because preset and x264-params below are options of this encoder.
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) return "no libx264";
    AVStream* st = avformat_new_stream(out, nullptr);
    // MPEG-TS counts in 90 kHz ticks: one picture at 30/1 lasts 3000 of them.
    st->time_base = {1, 90000};
    std::string error;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Runs on across the sizes, so picture numbers and times have no break at a change: with 8
    // pictures a size, the second size starts at index 8.
    int index = 0;
    bool headerWritten = false;
    for (const auto& [w, h] : sizes) {
        // Each size gets an encoder of its own, all writing into the one stream.
        AVCodecContext* c = avcodec_alloc_context3(codec);
        c->width = w;
        c->height = h;
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->time_base = {1, 30};
        c->framerate = {30, 1};
        c->gop_size = perSize;
        // Without B-frames packets leave in display order.
        c->max_b_frames = 0;
        AVDictionary* opts = nullptr;
        av_dict_set(&opts, "preset", "veryfast", 0);
        // scenecut=0 keeps x264 from adding key frames of its own; repeat-headers puts the
        // parameter sets before each key frame, which is how a decoder learns the new size.
        av_dict_set(&opts, "x264-params", "scenecut=0:repeat-headers=1", 0);
        if (avcodec_open2(c, codec, &opts) < 0) error = "cannot open the encoder";
        av_dict_free(&opts);
        // The header is written once, from the first size; later sizes are announced only inside
        // the stream.
        if (error.empty() && !headerWritten) {
            avcodec_parameters_from_context(st->codecpar, c);
            if (avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(out, nullptr) < 0)
                error = "cannot start the file";
            headerWritten = true;
        }
        // One pass more than there are pictures: the last sends a null frame, which makes the
        // encoder give up what it still holds. Without it the delayed pictures of this size would
        // be lost.
        for (int k = 0; error.empty() && k <= perSize; ++k) {
            const bool flush = k == perSize;
            if (!flush) {
                frame->format = AV_PIX_FMT_YUV420P;
                frame->width = w;
                frame->height = h;
                // Needs format, width and height set first. A new buffer is taken for each picture
                // because the encoder may still hold a reference to the previous one.
                av_frame_get_buffer(frame, 0);
                synth::YuvPlanes p;
                p.width = w;
                p.height = h;
                // The planes point into the frame's own memory, so the index is drawn in place;
                // linesize can exceed the width.
                for (int i = 0; i < 3; ++i) {
                    p.data[i] = frame->data[i];
                    p.stride[i] = frame->linesize[i];
                }
                synth::drawFrameIndex(index, p);
                frame->pts = index++;
            }
            avcodec_send_frame(c, flush ? nullptr : frame);
            av_frame_unref(frame);
            // One frame may yield no packet or several, so packets are taken until the encoder has
            // none ready.
            while (avcodec_receive_packet(c, pkt) == 0) {
                av_packet_rescale_ts(pkt, c->time_base, st->time_base);
                pkt->stream_index = 0;
                // Takes over the packet's reference and leaves pkt blank for the next receive, so
                // no unref follows.
                av_interleaved_write_frame(out, pkt);
            }
        }
        avcodec_free_context(&c);
    }
    // A trailer is valid only after a written header, hence the check.
    if (error.empty()) av_write_trailer(out);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    if (out->pb) avio_closep(&out->pb);
    avformat_free_context(out);
    return error;
}

// One stretch of constant format. The rate must be one of the twelve in the writer's table. The
// length is filled up to whole encoder frames: 0.6 s at 48,000 Hz is 28,800 samples, written as 29
// frames of 1024.
struct SoundPart {
    int sampleRate;
    int channels;
    double seconds;
};

// A 440 Hz tone (amplitude 0.5) through every part, AAC-LC, one part after another.
inline std::string writeSoundFormatChanges(const std::string& path, const std::vector<SoundPart>& parts) {
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, "mpegts", path.c_str()) < 0) return "no mpegts muxer";
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    AVStream* st = avformat_new_stream(out, nullptr);
    st->time_base = {1, 90000};
    std::string error;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool headerWritten = false;
    // Kept in seconds, because the parts count samples at different rates.
    double partStart = 0.0;
    for (const SoundPart& part : parts) {
        AVCodecContext* c = avcodec_alloc_context3(codec);
        c->sample_rate = part.sampleRate;
        c->sample_fmt = AV_SAMPLE_FMT_FLTP;
        av_channel_layout_default(&c->ch_layout, part.channels);
        c->bit_rate = 64000 * part.channels;
        // One tick is one sample, so pts below is a plain sample number.
        c->time_base = {1, part.sampleRate};
        if (avcodec_open2(c, codec, nullptr) < 0) error = "cannot open the encoder";
        // A rate's place in this table is the index the ADTS header stores: 48,000 is 3 and 32,000
        // is 5.
        static const int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
        int rateIndex = 0;
        while (rateIndex < 12 && kRates[rateIndex] != part.sampleRate) ++rateIndex;
        if (rateIndex == 12) error = "no ADTS index for the rate";
        if (error.empty() && !headerWritten) {
            avcodec_parameters_from_context(st->codecpar, c);
            av_freep(&st->codecpar->extradata);  // the format travels in the ADTS headers
            st->codecpar->extradata_size = 0;
            if (avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(out, nullptr) < 0)
                error = "cannot start the file";
            headerWritten = true;
        }
        const int64_t total = std::llround(part.seconds * part.sampleRate);
        // The part's start in its own samples: 0.6 s into the file is sample 19,200 at 32,000 Hz.
        const int64_t first = std::llround(partStart * part.sampleRate);
        // n moves only when a frame has been filled; the loop ends through the break after the
        // flush.
        for (int64_t n = 0; error.empty();) {
            const bool flush = n >= total;
            if (!flush) {
                frame->format = AV_SAMPLE_FMT_FLTP;
                frame->nb_samples = c->frame_size;
                frame->sample_rate = part.sampleRate;
                av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
                av_frame_get_buffer(frame, 0);
                for (int k = 0; k < c->frame_size; ++k) {
                    // Time counts from the start of the file, not of the part, so the tone's phase
                    // carries on over a change.
                    const double t = double(first + n + k) / part.sampleRate;
                    for (int ch = 0; ch < part.channels; ++ch)
                        reinterpret_cast<float*>(frame->data[ch])[k] = float(0.5 * std::sin(2 * M_PI * 440.0 * t));
                }
                frame->pts = first + n;
                n += c->frame_size;
            }
            avcodec_send_frame(c, flush ? nullptr : frame);
            av_frame_unref(frame);
            while (avcodec_receive_packet(c, pkt) == 0) {
                // ADTS header: MPEG-4 AAC LC, this part's rate index and channel count.
                const int length = pkt->size + 7;
                // The 13-bit length counts these 7 bytes too and is spread over three of them. The
                // channel count is split over two: 48,000 Hz mono gives 0x4c then 0x40 plus the
                // top length bits, 32,000 Hz stereo 0x54 then 0x80.
                uint8_t h[7] = {0xff, 0xf1, uint8_t((1 << 6) | (rateIndex << 2) | (part.channels >> 2)),
                                uint8_t(((part.channels & 3) << 6) | (length >> 11)), uint8_t((length >> 3) & 0xff),
                                uint8_t(((length & 7) << 5) | 0x1f), 0xfc};
                // A second packet is needed to make room for the header in front of the encoder's
                // data.
                AVPacket* framed = av_packet_alloc();
                av_new_packet(framed, length);
                std::memcpy(framed->data, h, 7);
                std::memcpy(framed->data + 7, pkt->data, pkt->size);
                framed->pts = pkt->pts;
                framed->dts = pkt->dts;
                framed->duration = pkt->duration;
                // Samples become 90 kHz ticks: sample 1024 at 48,000 Hz is tick 1920.
                av_packet_rescale_ts(framed, c->time_base, st->time_base);
                framed->stream_index = 0;
                av_interleaved_write_frame(out, framed);
                av_packet_free(&framed);
                // The muxer took framed, not pkt, so pkt is released here.
                av_packet_unref(pkt);
            }
            if (flush) break;
        }
        partStart += part.seconds;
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
