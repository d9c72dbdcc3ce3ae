// The sink writer: writes streams of samples into one media file. Each stream has an output
// type (what the file holds) and an input type (what the caller hands in); between the two
// the writer puts a converter and an encoder. Finalisation completes on the writer's own
// thread and is reported through a callback.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "media/platform/media_result.h"
#include "media/platform/media_sample.h"
#include "media/platform/media_type.h"

namespace vellara::media {

// The completion interface of a writer. The writer points at it without owning it: its
// owner, which owns the writer too, outlives the writer, and destroying the writer ends
// every call. OnFinalize comes from the writer's own thread.
class SinkWriterCallback {
public:
    // Once per finalize that started: the status of completing the file (kOk when the
    // file is complete, negative when it could not be completed).
    virtual MediaResult OnFinalize(MediaResult status) = 0;
    // Markers are not placed by this writer; present for completeness.
    virtual MediaResult OnMarker(uint32_t streamIndex) = 0;

protected:
    ~SinkWriterCallback() = default;
};

// How the container is chosen.
enum class ContainerType { FromExtension, Asf, Avi };

struct SinkWriterOptions {
    ContainerType container = ContainerType::FromExtension;
    // Asynchronous finalisation reports here; null: finalize() still runs on the writer's
    // thread and nobody is told (destroy the writer to wait for it). Not owned: the callback
    // outlives the writer (its owner holds the writer), and destroying the writer ends
    // every call.
    SinkWriterCallback* callback = nullptr;
    // A file that stays playable while it grows: MP4 and MOV are written in fragments of a
    // fifth of a second, so that a file cut off by a crash, a kill or a power cut plays up to
    // its last whole fragment, and finalize rewrites them as an ordinary file with its index at
    // the front (when there is no room for that copy, the fragmented file stays, and plays).
    // Matroska closes a cluster as often and plays cut off as it is; other containers ignore
    // this.
    bool growing = false;
    // Tags of the file (key, value), such as a comment; containers without tags ignore them.
    std::vector<std::pair<std::string, std::string>> metadata;
};

// The wishes an encoder is opened with. Real time and low latency ask for a fast
// configuration that never holds frames back for reordering.
struct EncoderParameters {
    bool realTime = false;
    bool lowLatency = false;
    // Threads of a video encoder; 0 leaves the choice to the encoder library.
    int threads = 0;
};

// 360-degree metadata for a video stream: an equirectangular picture, optionally a stereo
// pair. Written only by containers that carry it (MP4 and Matroska); others ignore it.
enum class StereoPacking { Mono, SideBySide, TopBottom };
struct SphericalVideo {
    StereoPacking packing = StereoPacking::Mono;
};

// Whether a file of this name gets a container that holds video (its extension names one),
// as the writer chooses from the extension.
bool nameGivesVideoContainer(const std::string& path);

class SinkWriter {
public:
    // Opens the output file for writing (so that a folder that does not exist or cannot be
    // written fails here). Paths are local files (UTF-8); kUnsupportedFormat when no
    // container matches the extension, kNotStarted before the platform is started.
    static MediaResult create(const std::string& path, const SinkWriterOptions& options,
                              std::unique_ptr<SinkWriter>* out);
    static MediaResult create(const char16_t* path, const SinkWriterOptions& options,
                              std::unique_ptr<SinkWriter>* out);

    virtual ~SinkWriter() = default;

    // Adds a stream of the given output type; indices count from 0 in the order added.
    // kTypeNotSupported when the container cannot hold it.
    virtual MediaResult addStream(const MediaType& outputType, uint32_t* streamIndex) = 0;
    // The type samples of the stream come in, and the encoder that turns them into the
    // output type is opened. Video input: BGRX, top row first, rows of 4 x width bytes, or
    // Picture420 (pictures by reference); a video stream takes samples that carry a picture
    // of the output size whichever it was given. Audio input: PCM (any rate and channel
    // count) or, for a copy, the output type itself.
    virtual MediaResult setInputMediaType(uint32_t streamIndex, const MediaType& inputType,
                                          const EncoderParameters& parameters) = 0;
    // Asks for 360-degree metadata on a video stream; before beginWriting.
    virtual MediaResult setSphericalVideo(uint32_t streamIndex, const SphericalVideo& s) = 0;

    // Writes the file's header. Only streams whose input type was accepted go into the
    // file; a stream whose set-up failed is left out rather than written empty.
    virtual MediaResult beginWriting() = 0;
    // The sample is converted at once (the caller may reuse its buffer when this returns)
    // and written interleaved with the other streams. A picture the encoder takes as it is
    // (I420 for H.264 and WMV1) goes in by reference, without a copy: the caller must not
    // write into it afterwards. A sample of a stream left out of the
    // file fails with kInvalidStreamNumber. Once an encode, mux or write has failed (a full
    // disk), every later sample of any stream fails with that first result, and finalize
    // reports it too (the file is still closed as far as it goes).
    virtual MediaResult writeSample(uint32_t streamIndex, const MediaSample& sample) = 0;
    // Discards what the stream has pending (samples held by its converter or encoder).
    // Does nothing once finalisation has started.
    virtual MediaResult flush(uint32_t streamIndex) = 0;
    // Starts completing the file on the writer's own thread: pending samples are encoded,
    // the trailer is written, the file is closed, then OnFinalize reports the status.
    // kNotAccepting (and no OnFinalize) when writing never began or finalize was called.
    virtual MediaResult finalize() = 0;
};

}  // namespace vellara::media
