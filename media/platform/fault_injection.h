// Faults the layer can be told to show, process-wide, so that tests can drive the callers'
// failure and fallback paths on ordinary files. Nothing in the library sets them.
// Faults on a sample's content take effect when the layer makes the sample: an asynchronous
// reader may already hold one read ahead, which a new position discards.
#pragma once

#include <cstdint>

namespace vellara::media {

enum Fault : uint32_t {
    kFaultNone = 0,
    // Audio output types that ask for another rate or channel count than the stream's
    // own are refused (kTypeNotSupported); native PCM is still offered.
    kFaultRefuseAudioConversion = 1u << 0,
    // Read requests are refused (kRefused) without a completion.
    kFaultRefuseReads = 1u << 1,
    // NV12 pictures come padded to multiples of 16 in both dimensions, even for sizes
    // that would be delivered tightly packed; BGRX pictures get rows up to a multiple of 16.
    kFaultPadPictures = 1u << 2,
    // The media source's characteristics cannot be read.
    kFaultNoCharacteristics = 1u << 3,
    // The source gives no duration.
    kFaultNoDuration = 1u << 4,
    // Video streams give no frame rate.
    kFaultNoFrameRate = 1u << 5,
    // Samples carry no duration.
    kFaultNoSampleDurations = 1u << 6,
    // Pictures come with only the first half of their bytes (current length halved).
    kFaultShortPictures = 1u << 7,
    // Every sample is preceded by one read that gives a stream tick (no sample, no end):
    // the gap a real stream may have, never twice in a row.
    kFaultStreamTicks = 1u << 8,
    // Video output types (NV12, BGRX, the decoder's own pictures) are refused
    // (kTypeNotSupported).
    kFaultRefuseVideoConversion = 1u << 9,
    // NV12 rows come at a stride rounded up to 64 bytes, the planes' heights tight: a
    // layout that the buffer's length alone does not tell, for consumers that must take
    // the strides the sample states.
    kFaultWideRows = 1u << 16,
    // Read requests of an asynchronous reader are taken (kOk) and never answered: a reader
    // stalled on its input, for the waits of whoever reads from it.
    kFaultUnansweredReads = 1u << 17,
    // Finalisation starts (kOk) and its completion never reports: a writer stalled on its
    // output, for the wait of whoever finalises.
    kFaultUnansweredFinalize = 1u << 18,
};

void setFaults(uint32_t faults);
uint32_t faults();
inline bool faultActive(Fault f) { return (faults() & f) != 0; }

// Sets faults for a scope and restores the earlier ones.
class ScopedFaults {
public:
    explicit ScopedFaults(uint32_t f) : saved_(faults()) { setFaults(f | saved_); }
    ~ScopedFaults() { setFaults(saved_); }
    ScopedFaults(const ScopedFaults&) = delete;
    ScopedFaults& operator=(const ScopedFaults&) = delete;

private:
    uint32_t saved_;
};

}  // namespace vellara::media
