// The synchronous engine behind every source reader: demuxing, stream selection, decoding
// and conversion to the output type, positioning. Not thread-safe; the reader wraps it.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "media/platform/av_handles.h"
#include "media/platform/media_result.h"
#include "media/platform/media_sample.h"
#include "media/platform/media_type.h"
#include "media/platform/source_reader.h"

namespace vellara::media {

// What one read gives.
struct ReadOutcome {
    MediaResult status = kOk;
    uint32_t streamIndex = 0;
    uint32_t flags = 0;
    int64_t timestamp = 0;
    std::shared_ptr<MediaSample> sample;
};

class ReaderCore {
public:
    static MediaResult open(const std::string& pathOrUrl, const SourceReaderOptions& options,
                            std::unique_ptr<ReaderCore>* out);
    ~ReaderCore();

    // Resolves a selector (first video, first audio, or an index) to a stream index.
    MediaResult resolve(uint32_t selector, int* index) const;

    MediaResult setStreamSelection(uint32_t stream, bool selected);
    MediaResult getStreamSelection(uint32_t stream, bool* selected) const;
    MediaResult getNativeMediaType(uint32_t stream, uint32_t index, MediaType* out) const;
    MediaResult getCurrentMediaType(uint32_t stream, MediaType* out) const;
    MediaResult setCurrentMediaType(uint32_t stream, const MediaType& partial);
    MediaResult getDuration(int64_t* hns) const;
    MediaResult getCharacteristics(uint32_t* c) const;
    MediaResult getFirstSampleTime(uint32_t stream, int64_t* hns) const;
    MediaResult setCurrentPosition(int64_t hns);
    ReadOutcome read(uint32_t stream);
    MediaResult flush(uint32_t stream);

private:
    struct Stream;
    ReaderCore() = default;

    MediaResult readDecoded(Stream& s, ReadOutcome* out);
    MediaResult readCompressed(Stream& s, ReadOutcome* out);
    // The next packet of stream s, from its queue or the demuxer; false at the end of data
    // and when the data cannot be read on (then demuxError_ says why).
    bool nextPacket(Stream& s, AVPacket* pkt);
    // av_read_frame behind the injected read faults, with an I/O failure that libav reports
    // as the end of the file (the read failed, the data did not end) given as that failure.
    int demuxPacket(AVPacket* pkt);
    // Stream s has no more samples: the end of its data, or the failure that stopped it.
    MediaResult endOf(Stream& s, ReadOutcome* out);
    std::shared_ptr<MediaSample> videoSample(Stream& s, const AVFrame* frame);
    // The decoded frame itself by reference (4:2:0 formats), or converted to I420 once.
    std::shared_ptr<MediaSample> pictureSample(Stream& s, const AVFrame* frame);
    // Time, duration and key-frame flag of a picture sample, from the decoded frame.
    void stampPicture(Stream& s, const AVFrame* frame, MediaSample& sample);
    std::shared_ptr<MediaSample> audioSample(Stream& s, const AVFrame* frame, bool drain);
    void resetStreams();
    int64_t toHns(int64_t ts, AVRational tb) const;
    MediaResult openDecoder(Stream& s);

    av::InputFormatPtr format_;
    std::vector<std::unique_ptr<Stream>> streams_;
    int firstVideo_ = -1;
    int firstAudio_ = -1;
    int64_t startHns_ = 0;  // container start, so that ordinary files begin at 0
    bool demuxEnded_ = false;
    MediaResult demuxError_ = kOk;  // why demuxing stopped, when it was not the end of the data
    int64_t videoPackets_ = 0;      // of the first video stream, since opening (read faults)
    int againGiven_ = 0;            // injected "try again" answers given by this reader
    SourceReaderOptions options_;
    av::PacketPtr packet_;
    av::FramePtr frame_;
};

// NV12 layout the layer delivers for a frame size: tight (row pitch = width, plane height =
// height) for even sizes; both padded to multiples of 16 for odd ones (or on request), the
// two layouts a consumer can tell apart by the buffer's length alone.
struct Nv12Layout {
    uint32_t pitch = 0;        // bytes per row of both planes
    uint32_t planeHeight = 0;  // rows of the Y plane; the UV plane has planeHeight / 2
    size_t length() const { return size_t(pitch) * planeHeight * 3 / 2; }
};
Nv12Layout nv12LayoutFor(uint32_t width, uint32_t height, bool forcePadding);

}  // namespace vellara::media
