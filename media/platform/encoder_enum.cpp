// Encoder enumeration over libavcodec, with a probe that opens each candidate once, and
// the process's list of preferred ("registered") encoders.
#include "media/platform/encoder_enum.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "media/platform/av_handles.h"

namespace vellara::media {

namespace {

AVCodecID codecIdFor(Subtype subtype) {
    switch (subtype) {
    case Subtype::H264: return AV_CODEC_ID_H264;
    case Subtype::HEVC: return AV_CODEC_ID_HEVC;
    case Subtype::WMV1: return AV_CODEC_ID_WMV1;
    case Subtype::NV12: return AV_CODEC_ID_RAWVIDEO;
    case Subtype::AAC: return AV_CODEC_ID_AAC;
    case Subtype::WMAv2: return AV_CODEC_ID_WMAV2;
    case Subtype::MP3: return AV_CODEC_ID_MP3;
    case Subtype::PCM: return AV_CODEC_ID_PCM_S16LE;
    default: return AV_CODEC_ID_NONE;
    }
}

// The pixel format the writer converts pictures to for this encoder: planar 4:2:0 where
// it takes it, else NV12; none when the encoder takes neither (e.g. an RGB-only H.264).
bool takesWriterPixels(const AVCodec* codec) {
    if (!codec->pix_fmts) return false;
    for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f)
        if (*f == AV_PIX_FMT_YUV420P || *f == AV_PIX_FMT_NV12) return true;
    return false;
}

// Opens the encoder at a small size. A hardware encoder whose device or driver is missing
// fails here, so that it is never offered.
bool opensHere(const AVCodec* codec) {
    av::CodecContextPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx) return false;
    if (codec->type == AVMEDIA_TYPE_VIDEO) {
        if (!takesWriterPixels(codec)) return false;
        ctx->width = 64;
        ctx->height = 64;
        ctx->time_base = {1, 25};
        ctx->framerate = {25, 1};
        ctx->bit_rate = 200'000;
        ctx->pix_fmt = codec->pix_fmts[0];
        for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f)
            if (*f == AV_PIX_FMT_YUV420P) ctx->pix_fmt = *f;
    } else if (codec->type == AVMEDIA_TYPE_AUDIO) {
        ctx->sample_rate = 48000;
        ctx->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        av_channel_layout_default(&ctx->ch_layout, 2);
        ctx->bit_rate = 128'000;
        ctx->time_base = {1, 48000};
    } else {
        return false;
    }
    return avcodec_open2(ctx.get(), codec, nullptr) >= 0;
}

struct Registry {
    std::mutex mutex;
    std::map<const AVCodec*, bool> opens;   // probe results, one per encoder
    std::vector<EncoderInfo> registered;    // latest first
};

Registry& registry() {
    static Registry* r = new Registry;  // never destroyed: used up to process exit
    return *r;
}

bool probedOpen(const AVCodec* codec) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.opens.find(codec);
    if (it != r.opens.end()) return it->second;
    const bool ok = opensHere(codec);
    r.opens.emplace(codec, ok);
    return ok;
}

std::vector<const AVCodec*> encodersProducing(AVCodecID id) {
    std::vector<const AVCodec*> found;
    void* it = nullptr;
    while (const AVCodec* c = av_codec_iterate(&it))
        if (av_codec_is_encoder(c) && c->id == id) found.push_back(c);
    return found;
}

}  // namespace

MediaResult enumerateEncoders(Subtype subtype, std::vector<EncoderInfo>* out) {
    if (!out) return kInvalidArgument;
    out->clear();
    const AVCodecID id = codecIdFor(subtype);
    if (id == AV_CODEC_ID_NONE) return kInvalidArgument;
    for (const AVCodec* c : encodersProducing(id))
        if (probedOpen(c)) out->push_back({c->name, c->long_name ? c->long_name : c->name});
    return kOk;
}

MediaResult registerLocalEncoder(const EncoderInfo& encoder) {
    if (!avcodec_find_encoder_by_name(encoder.id.c_str())) return kEncoderNotFound;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto same = [&](const EncoderInfo& e) { return e.id == encoder.id; };
    r.registered.erase(std::remove_if(r.registered.begin(), r.registered.end(), same),
                       r.registered.end());
    r.registered.insert(r.registered.begin(), encoder);
    return kOk;
}

std::vector<EncoderInfo> localEncoders() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.registered;
}

const AVCodec* chooseEncoder(Subtype subtype) {
    const AVCodecID id = codecIdFor(subtype);
    if (id == AV_CODEC_ID_NONE) return nullptr;
    for (const EncoderInfo& e : localEncoders()) {
        const AVCodec* c = avcodec_find_encoder_by_name(e.id.c_str());
        if (c && c->id == id && probedOpen(c)) return c;
    }
    if (id == AV_CODEC_ID_RAWVIDEO || id == AV_CODEC_ID_PCM_S16LE)
        return avcodec_find_encoder(id);
    for (const AVCodec* c : encodersProducing(id))
        if (probedOpen(c)) return c;
    return nullptr;
}

}  // namespace vellara::media
