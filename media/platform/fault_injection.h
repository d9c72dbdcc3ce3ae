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
// Faults of the demuxer's reads, the failures of a disk or a file in the middle of a stream.
// Counted per reader in packets of its first video stream since it opened (seeks do not
// reset the count); -1 leaves a fault off. Set while no reader reads.
struct ReadFaults {
    // Every read from the one that would give video packet N on fails with an I/O error.
    int64_t failAtVideoPacket = -1;
    // The data ends before video packet N, as for a file cut while it is read.
    int64_t endAtVideoPacket = -1;
    // Before video packet N the demuxer answers "try again" `againCount` times in a row.
    int64_t againAtVideoPacket = -1;
    int32_t againCount = 0;
};
void setReadFaults(const ReadFaults& f);
// Whether any read fault is set: one relaxed load, for the reader's per-packet check.
bool readFaultsSet();
ReadFaults readFaults();
// The "try again" answers the read faults have given in this process.
int64_t againAnswersGiven();
void countAgainAnswer();

class ScopedFaults {
public:
    explicit ScopedFaults(uint32_t f) : saved_(faults()) { setFaults(f | saved_); }
    ~ScopedFaults() { setFaults(saved_); }
    ScopedFaults(const ScopedFaults&) = delete;
    ScopedFaults& operator=(const ScopedFaults&) = delete;

private:
    uint32_t saved_;
};

// Sets read faults for a scope and clears them after.
class ScopedReadFaults {
public:
    explicit ScopedReadFaults(const ReadFaults& f) { setReadFaults(f); }
    ~ScopedReadFaults() { setReadFaults({}); }
    ScopedReadFaults(const ScopedReadFaults&) = delete;
    ScopedReadFaults& operator=(const ScopedReadFaults&) = delete;
};

}  // namespace vellara::media
