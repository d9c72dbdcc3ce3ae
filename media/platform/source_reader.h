// The source reader: opens a media file, offers its streams' native types, delivers the
// selected streams' samples in the output type that was set (decoding and converting as
// needed), and repositions. Synchronous, or asynchronous: each read request then returns
// at once and its one completion comes from the reader's own worker thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "media/platform/media_result.h"
#include "media/platform/media_sample.h"
#include "media/platform/media_type.h"

namespace vellara::media {

// Stream selectors; any other value is the index of a stream in the container.
constexpr uint32_t kFirstVideoStream = 0xFFFFFFFC;
constexpr uint32_t kFirstAudioStream = 0xFFFFFFFD;
constexpr uint32_t kAllStreams = 0xFFFFFFFE;
constexpr uint32_t kMediaSource = 0xFFFFFFFF;

// Bits of a read's stream flags.
enum ReadFlag : uint32_t {
    kReadError = 0x1,            // the reader failed; no more samples will come
    kEndOfStream = 0x2,          // no more samples on this stream (until a new position)
    kCurrentTypeChanged = 0x20,  // the output type changed and could not be converted back
    kStreamTick = 0x100,         // a gap in the stream: no sample at this position (the
                                 // layer gives one only where a test asks for it)
};

// Bits of the media source's characteristics.
enum SourceCharacteristic : uint32_t {
    kCanSeek = 0x2,
};

// The completion interface of an asynchronous reader. The reader points at it without
// owning it: its owner, which owns the reader too, outlives the reader, and destroying the
// reader ends every call. Calls come from the reader's own worker thread; a completion
// should only store what it receives and signal.
class SourceReaderCallback {
public:
    // One call per read request: status (negative when the read failed), the stream the
    // sample belongs to, ReadFlag bits, the time stamp (100 ns) and the sample or none.
    virtual MediaResult OnReadSample(MediaResult status, uint32_t streamIndex,
                                     uint32_t streamFlags, int64_t timestamp,
                                     std::shared_ptr<MediaSample> sample) = 0;
    // Once a flush has discarded what was pending.
    virtual MediaResult OnFlush(uint32_t streamIndex) = 0;
    // Events of the source; the layer sends none at present.
    virtual MediaResult OnEvent(uint32_t streamIndex, uint32_t event) = 0;

protected:
    ~SourceReaderCallback() = default;
};

struct SourceReaderOptions {
    // Asynchronous mode when set. Not owned: the callback outlives the reader (its owner
    // holds the reader), and destroying the reader ends every call.
    SourceReaderCallback* callback = nullptr;
    // Conversion of decoded pictures to another size or to BGRX; NV12 output and audio
    // conversion are always available.
    bool enableVideoProcessing = false;
    // Hardware decoders may be used when present; here decoding is in software, so this
    // only records the wish.
    bool enableHardwareTransforms = false;
    // Decoder threads: 0 lets the layer choose from the machine's cores.
    int decoderThreads = 0;
    // A network input (a URL) that sends nothing for this long fails with ETIMEDOUT rather
    // than holding the reader, and a host waiting on it, for ever. Local files have none.
    int networkTimeoutMs = 10000;
};

class SourceReader {
public:
    virtual ~SourceReader() = default;

    // Selection: kAllStreams, kFirstVideoStream, kFirstAudioStream or an index.
    // kInvalidStreamNumber when the file has no such stream.
    virtual MediaResult setStreamSelection(uint32_t stream, bool selected) = 0;
    virtual MediaResult getStreamSelection(uint32_t stream, bool* selected) = 0;

    // The stream's own type: subtype is the codec, frame size, frame rate (0/0 when the
    // stream gives none), channels and rate as coded. Only index 0 exists.
    virtual MediaResult getNativeMediaType(uint32_t stream, uint32_t index, MediaType* out) = 0;
    // The type samples come in: the native type (compressed samples, as stored) until an
    // output type is set; after that the complete output type.
    virtual MediaResult getCurrentMediaType(uint32_t stream, MediaType* out) = 0;
    // Video: NV12, or BGRX (frame size 0 = the stream's; another size needs video
    // processing). Audio: PCM at a rate and channel count (0 = the stream's own), 16-bit.
    // Setting the native type itself goes back to compressed samples.
    // kTypeNotSupported when the layer cannot deliver the type.
    virtual MediaResult setCurrentMediaType(uint32_t stream, const MediaType& partial) = 0;

    // Presentation attributes of the media source. Duration in 100 ns
    // (kAttributeNotFound when the file does not give it).
    virtual MediaResult getDuration(int64_t* hns) = 0;
    virtual MediaResult getCharacteristics(uint32_t* characteristics) = 0;
    // Time stamp of the stream's first sample as the container declares it, in 100 ns on
    // the clock of the samples (from the container's start): for the first video stream,
    // where its first picture lies, which is after 0 when another stream begins earlier.
    // kAttributeNotFound when the container does not say; a reader that knows no such
    // times answers so too.
    virtual MediaResult getFirstSampleTime(uint32_t /*stream*/, int64_t* /*hns*/) {
        return kAttributeNotFound;
    }

    // Later samples of every selected stream start at the key frame at or before the
    // position (100 ns from the start). Asynchronous: kInvalidRequest while reads are
    // pending.
    virtual MediaResult setCurrentPosition(int64_t hns) = 0;

    // Synchronous mode: reads the next sample of the stream; every out-pointer may be null.
    // Each call delivers a sample, or a flag (end of stream, type changed, or a stream tick
    // for a real gap, never twice in a row at one position), or fails.
    // Asynchronous mode: all out-pointers must be null; the request is queued and one
    // OnReadSample follows. A refused request (negative result) gets no completion.
    virtual MediaResult readSample(uint32_t stream, uint32_t controlFlags,
                                   uint32_t* actualStreamIndex, uint32_t* streamFlags,
                                   int64_t* timestamp, std::shared_ptr<MediaSample>* sample) = 0;

    // Discards pending requests and buffered samples of the stream. Asynchronous: the
    // discarded requests get no completion, OnFlush follows.
    virtual MediaResult flush(uint32_t stream) = 0;

    virtual bool asynchronous() const = 0;
};

// Creates a reader for a path (UTF-8) or a URL. Paths are opened through the "file"
// protocol only; a URL only through its own scheme.
MediaResult createSourceReader(const std::string& pathOrUrl, const SourceReaderOptions& options,
                               std::unique_ptr<SourceReader>* out);
// The same from a zero-terminated UTF-16 path; an ill-formed one is kInvalidPath.
MediaResult createSourceReader(const char16_t* pathOrUrl, const SourceReaderOptions& options,
                               std::unique_ptr<SourceReader>* out);

}  // namespace vellara::media
