// Media type helpers: comparison, the partial output types, PCM completion.
#include "media/platform/media_type.h"

namespace vellara::media {

// Strict comparison of every field: a zero is not a wildcard, so a partial type differs from its
// completed form. Ratios are compared as stored, so 30/1 and 30000/1000 are unequal.
bool operator==(const MediaType& a, const MediaType& b) {
    return a.major == b.major && a.subtype == b.subtype && a.frameWidth == b.frameWidth &&
           a.frameHeight == b.frameHeight && a.frameRateNumerator == b.frameRateNumerator &&
           a.frameRateDenominator == b.frameRateDenominator &&
           a.pixelAspectNumerator == b.pixelAspectNumerator &&
           a.pixelAspectDenominator == b.pixelAspectDenominator &&
           a.interlaceMode == b.interlaceMode && a.profile == b.profile &&
           a.avgBitRate == b.avgBitRate && a.channels == b.channels &&
           a.samplesPerSecond == b.samplesPerSecond && a.bitsPerSample == b.bitsPerSample &&
           a.blockAlignment == b.blockAlignment && a.avgBytesPerSecond == b.avgBytesPerSecond &&
           a.flags == b.flags && a.userData == b.userData;
}

MediaType videoOutputType(Subtype subtype) {
    MediaType t;
    t.major = MajorType::Video;
    t.subtype = subtype;
    return t;
}

// Sample size, block alignment and byte rate stay zero, since they depend on a rate and channel
// count that may still be open; completePcmType derives them later.
MediaType pcmOutputType(uint32_t samplesPerSecond, uint32_t channels) {
    MediaType t;
    t.major = MajorType::Audio;
    t.subtype = Subtype::PCM;
    t.samplesPerSecond = samplesPerSecond;
    t.channels = channels;
    return t;
}

// Rate and channels must be settled first: 48000 Hz with 2 channels gives a block of 4 bytes and
// 192000 bytes per second, while zero channels would leave both at zero. The block alignment is
// set before the byte rate because the latter is computed from it.
void completePcmType(MediaType& t) {
    t.bitsPerSample = 16;
    t.blockAlignment = 2 * t.channels;
    t.avgBytesPerSecond = t.samplesPerSecond * t.blockAlignment;
    t.flags |= kAllSamplesIndependent;
}

const char* subtypeName(Subtype s) {
    switch (s) {
    case Subtype::Unknown: return "unknown";
    case Subtype::NV12: return "NV12";
    case Subtype::BGRX: return "BGRX";
    case Subtype::Picture420: return "4:2:0 picture";
    case Subtype::H264: return "H.264";
    case Subtype::HEVC: return "HEVC";
    case Subtype::WMV1: return "WMV1";
    case Subtype::OtherVideo: return "other video";
    case Subtype::PCM: return "PCM";
    case Subtype::AAC: return "AAC";
    case Subtype::WMAv2: return "WMA v2";
    case Subtype::MP3: return "MP3";
    case Subtype::OtherAudio: return "other audio";
    }
    // Reached only by a value that is none of the enumerators, so the result is never null.
    return "unknown";
}

}  // namespace vellara::media
