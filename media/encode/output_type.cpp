// Media types of the video and sound streams.
#include "media/encode/output_type.h"

#include <algorithm>

namespace vellara::encode {

using media::MajorType;
using media::MediaType;
using media::Subtype;

// Both sides must pass on their own: 1920 x 1080 is accepted, while 1921 x 1080 fails on the odd
// width and 16386 x 1080 on the limit.
bool frameSizeAcceptable(int32_t width, int32_t height) {
    return width > 0 && height > 0 && width % 2 == 0 && height % 2 == 0 && width <= 16384 &&
           height <= 16384;
}

std::optional<MediaType> buildOutputType(VideoCodec codec, int32_t width, int32_t height,
                                         FrameRate rate) {
    // Checked before the casts to unsigned below, where a negative side would turn into a huge
    // one.
    if (!frameSizeAcceptable(width, height)) return std::nullopt;
    if (rate.numerator == 0 || rate.denominator == 0) return std::nullopt;
    MediaType t;
    t.major = MajorType::Video;
    // Only H.264 states a profile and adds a flag here; the other two codecs keep the defaults of
    // MediaType for both.
    switch (codec) {
    case VideoCodec::H264:
        t.subtype = Subtype::H264;
        t.profile = media::kH264ProfileMain;
        t.flags |= media::kFixedSizeSamples;  // and not all samples independent
        break;
    case VideoCodec::Wmv1: t.subtype = Subtype::WMV1; break;
    case VideoCodec::Nv12: t.subtype = Subtype::NV12; break;
    }
    // The type holds 32 bits: a rate beyond them (the largest pictures at high frame
    // rates) is stated as the largest it can hold rather than wrapped to a small one.
    t.avgBitRate = static_cast<uint32_t>(std::min<int64_t>(videoBitRate(rate, width, height), UINT32_MAX));
    t.frameWidth = static_cast<uint32_t>(width);
    t.frameHeight = static_cast<uint32_t>(height);
    t.frameRateNumerator = rate.numerator;
    t.frameRateDenominator = rate.denominator;
    t.pixelAspectNumerator = 1;
    t.pixelAspectDenominator = 1;
    t.interlaceMode = media::kInterlaceProgressive;
    return t;
}

// Takes size and rate as given, without the checks of buildOutputType, so pass only values which
// that function has accepted.
MediaType videoInputType(uint32_t width, uint32_t height, FrameRate rate) {
    MediaType t;
    t.major = MajorType::Video;
    t.subtype = Subtype::BGRX;
    t.interlaceMode = media::kInterlaceProgressive;
    t.frameWidth = width;
    t.frameHeight = height;
    t.frameRateNumerator = rate.numerator;
    t.frameRateDenominator = rate.denominator;
    t.pixelAspectNumerator = 1;
    t.pixelAspectDenominator = 1;
    return t;
}

MediaType pcmInputType(uint32_t channels) {
    MediaType t;
    t.major = MajorType::Audio;
    t.subtype = Subtype::PCM;
    t.bitsPerSample = 16;
    t.samplesPerSecond = 48000;
    t.channels = channels;
    t.flags |= media::kPreferWaveFormatEx;
    // Two bytes per sample and channel: stereo gives blocks of 4 bytes, and 48000 of them a second
    // make the 192000 bytes/s of the next line. Change rate, sample width and these two together.
    t.blockAlignment = 2 * channels;
    t.avgBytesPerSecond = 96000 * channels;
    return t;
}

AudioStreamChoice audioStreamType(VideoCodec codec, const MediaType& sourceType, bool copyAac) {
    AudioStreamChoice c;
    // An alias into the result, so that filling or assigning t fills c.streamType.
    MediaType& t = c.streamType;
    switch (codec) {
    case VideoCodec::H264:
        // Both conditions are needed: an AAC source without copyAac, or another format with it,
        // goes on to the fixed AAC type below.
        if (copyAac && sourceType.subtype == Subtype::AAC) {
            // Taken whole, since the samples go in unchanged and the stream must describe them as
            // they are.
            t = sourceType;
            c.copy = true;
            break;
        }
        t.major = MajorType::Audio;
        t.subtype = Subtype::AAC;
        t.samplesPerSecond = 48000;
        t.avgBytesPerSecond = 16000;
        // Stereo even for a mono source, whereas the other two codecs keep the source's channel
        // count.
        t.channels = 2;
        t.bitsPerSample = 16;
        t.blockAlignment = 1;
        t.flags |= media::kPreferWaveFormatEx | media::kCompressed | media::kFixedSizeSamples;
        break;
    case VideoCodec::Wmv1:
        t.major = MajorType::Audio;
        t.subtype = Subtype::WMAv2;
        t.samplesPerSecond = 44100;
        t.avgBytesPerSecond = 6003;
        t.channels = sourceType.channels;
        t.bitsPerSample = 16;
        t.flags |= media::kPreferWaveFormatEx | media::kAllSamplesIndependent |
                   media::kFixedSizeSamples;
        t.blockAlignment = 2230;
        break;
    // copy stays false here, so the sound is still handed over as PCM rather than as the source's
    // own samples.
    case VideoCodec::Nv12: t = pcmInputType(sourceType.channels); break;
    }
    return c;
}

}  // namespace vellara::encode
