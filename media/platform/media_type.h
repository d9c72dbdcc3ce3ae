// A media type: what a stream carries or what a reader or writer is asked to deliver. A
// plain struct of typed fields; a zero field means "not set" (a partial type leaves it to
// the layer to fill in from the stream), except where a field says otherwise.
#pragma once

#include <cstdint>
#include <vector>

namespace vellara::media {

enum class MajorType : uint8_t { Unknown, Video, Audio };

enum class Subtype : uint16_t {
    Unknown,
    // Uncompressed video.
    NV12,  // Y plane, then interleaved U/V at half size
    BGRX,  // 4 bytes a pixel: blue, green, red, unused; top row first
    // The decoder's own 4:2:0 picture, I420 or NV12 at the picture's own size and strides,
    // carried by reference: samples hold a Picture420 and no buffer.
    Picture420,
    // Compressed video.
    H264,
    HEVC,
    WMV1,
    OtherVideo,
    // Audio.
    PCM,  // signed 16-bit little-endian, channels interleaved
    AAC,  // raw AAC frames (no ADTS headers); the configuration is in userData
    WMAv2,
    MP3,
    OtherAudio,
};

// Bits of MediaType::flags.
enum MediaTypeFlag : uint32_t {
    kAllSamplesIndependent = 1u << 0,  // every sample is a key frame
    kFixedSizeSamples = 1u << 1,
    kCompressed = 1u << 2,
    kPreferWaveFormatEx = 1u << 3,  // accepted for audio writer types; no effect here
};

// Values of MediaType::interlaceMode.
constexpr uint32_t kInterlaceUnknown = 0;
constexpr uint32_t kInterlaceProgressive = 2;
constexpr uint32_t kInterlaced = 3;

// H.264 profiles as the writer takes them in MediaType::profile.
constexpr uint32_t kH264ProfileBaseline = 66;
constexpr uint32_t kH264ProfileMain = 77;
constexpr uint32_t kH264ProfileHigh = 100;

struct MediaType {
    MajorType major = MajorType::Unknown;
    Subtype subtype = Subtype::Unknown;

    // Video.
    uint32_t frameWidth = 0;
    uint32_t frameHeight = 0;
    uint32_t frameRateNumerator = 0;  // 0/0: the stream gives no frame rate
    uint32_t frameRateDenominator = 0;
    uint32_t pixelAspectNumerator = 0;
    uint32_t pixelAspectDenominator = 0;
    uint32_t interlaceMode = kInterlaceUnknown;
    uint32_t profile = 0;

    // Both.
    uint32_t avgBitRate = 0;  // bits per second

    // Audio.
    uint32_t channels = 0;
    uint32_t samplesPerSecond = 0;
    uint32_t bitsPerSample = 0;
    uint32_t blockAlignment = 0;
    uint32_t avgBytesPerSecond = 0;

    uint32_t flags = 0;  // MediaTypeFlag bits

    // Codec configuration bytes (H.264 avcC, AAC AudioSpecificConfig), for a copy of the
    // compressed stream into a writer; empty for uncompressed types.
    std::vector<uint8_t> userData;

    bool isVideo() const { return major == MajorType::Video; }
    bool isAudio() const { return major == MajorType::Audio; }
    bool hasFrameRate() const { return frameRateNumerator != 0 && frameRateDenominator != 0; }
    bool hasFlag(MediaTypeFlag f) const { return (flags & f) != 0; }

    friend bool operator==(const MediaType& a, const MediaType& b);
    friend bool operator!=(const MediaType& a, const MediaType& b) { return !(a == b); }
};

// Partial output types as the decoding side asks for them.
MediaType videoOutputType(Subtype subtype);  // NV12 or BGRX, size and rate from the stream
// 16-bit PCM; 0 rate or channels mean "the stream's own".
MediaType pcmOutputType(uint32_t samplesPerSecond = 0, uint32_t channels = 0);

// Completes a 16-bit PCM type: block alignment = 2 x channels, byte rate = rate x block.
void completePcmType(MediaType& t);

const char* subtypeName(Subtype s);

}  // namespace vellara::media
