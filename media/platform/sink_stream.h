// Inside the sink writer: the state of one output stream and the writer itself, whose
// jobs live in files of their own: muxing (sink_writer.cpp), the video encoder's settings
// (sink_video_encoder.cpp), the colour conversion (sink_colour.cpp), the sound
// (sink_sound.cpp) and the completion of the file (sink_finalize.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/audio_fifo.h>
}

#include "media/platform/av_handles.h"
#include "media/platform/sink_index_rewrite.h"
#include "media/platform/sink_writer.h"

namespace vellara::media::sink {

constexpr AVRational kHnsBase = {1, static_cast<int>(kHnsPerSecond)};

struct AudioFifoFree {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};
using AudioFifoPtr = std::unique_ptr<AVAudioFifo, AudioFifoFree>;

struct Stream {
    MediaType outputType;
    MediaType inputType;
    bool accepted = false;  // the input type was taken and the encoder opened
    bool copy = false;      // compressed samples written as they come
    bool spherical = false;
    SphericalVideo sphericalVideo;

    av::CodecContextPtr encoder;
    av::SwsPtr sws;
    av::SwrPtr swr;
    AudioFifoPtr fifo;
    av::FramePtr frame;
    av::FramePtr source;  // wraps the caller's picture during a conversion, owns nothing
    av::FramePtr lent;    // a reference on a picture the encoder takes as it is
    av::SwsPtr pictureSws;  // 4:2:0 pictures into another encoder format (NV12 for raw)
    av::PacketPtr packet;
    AVStream* avStream = nullptr;

    // Sound: the next output sample's time in the encoder's 1/rate base, set by the first
    // sample; afterwards the sound is taken as continuous.
    bool audioStarted = false;
    int64_t nextAudioPts = 0;
    int frameSamples = 0;

    // Pictures: the last picture's time in the encoder's 1/rate base.
    int64_t lastVideoPts = INT64_MIN;
};

// Sets up the conversion of BGRX input pictures into the frame the encoder takes.
MediaResult openPictureConversion(Stream& s, const AVCodecContext& encoder);
// Converts one BGRX sample into s.frame.
MediaResult convertPicture(Stream& s, const MediaSample& sample);
// The frame to encode for a 4:2:0 picture of the encoder's size: a reference on the
// picture itself in s.lent when the encoder takes its format, else the picture converted
// into s.frame.
MediaResult takePicture(Stream& s, const Picture420& picture, AVFrame** toEncode);

class LibavSinkWriter final : public SinkWriter {
public:
    LibavSinkWriter(av::OutputFormatPtr format, std::string path, const SinkWriterOptions& options)
        : format_(std::move(format)), path_(std::move(path)), callback_(options.callback),
          growing_(options.growing) {}

    // Waits for a finalisation under way; removes the file when nothing was written.
    ~LibavSinkWriter() override;

    MediaResult addStream(const MediaType& outputType, uint32_t* streamIndex) override;
    MediaResult setInputMediaType(uint32_t streamIndex, const MediaType& inputType,
                                  const EncoderParameters& parameters) override;
    MediaResult setSphericalVideo(uint32_t streamIndex, const SphericalVideo& s) override;
    MediaResult beginWriting() override;
    MediaResult writeSample(uint32_t streamIndex, const MediaSample& sample) override;
    MediaResult flush(uint32_t streamIndex) override;
    MediaResult finalize() override;

private:
    enum class State { Configuring, Writing, Finalizing, Failed };

    MediaResult openVideoEncoder(Stream& s, const EncoderParameters& parameters);
    MediaResult openAudioEncoder(Stream& s);
    MediaResult addSideData(Stream& s);
    MediaResult writeVideo(Stream& s, const MediaSample& sample);
    MediaResult writePcm(Stream& s, const MediaSample& sample);
    MediaResult writeCopy(Stream& s, const MediaSample& sample);
    MediaResult drainFifo(Stream& s, bool all);
    // What the resampler still holds, into the FIFO and out through the encoder.
    MediaResult drainResampler(Stream& s);
    MediaResult encodeAndWrite(Stream& s, const AVFrame* frame);
    // Keeps the first failure of the encoder, the muxer or the file and returns it.
    MediaResult remember(MediaResult failure);
    // Sends what the muxer wrote to the file; the write's failure, remembered.
    MediaResult checkFile();
    MediaResult finishFile();
    Stream* stream(uint32_t index) {
        return index < streams_.size() ? streams_[index].get() : nullptr;
    }

    av::OutputFormatPtr format_;
    std::string path_;
    SinkWriterCallback* const callback_;  // outlives the writer
    const bool growing_;
    bool fragmented_ = false;  // written in fragments, to be rewritten when finished
    // Of a fragmented file: every packet's time stamps as written, per stream of the file.
    std::vector<std::vector<PacketTimes>> writtenTimes_;
    // Hands a packet to the muxer (which takes it), its times kept for a fragmented file.
    int writePacket(AVPacket* packet);
    std::vector<std::unique_ptr<Stream>> streams_;
    State state_ = State::Configuring;
    bool headerWritten_ = false;
    // The first encode, mux or write that failed: every later sample is refused with it, so
    // that a full disk stops the caller at once instead of at the end.
    MediaResult writeFailure_ = kOk;
    std::thread finalizer_;
};

}  // namespace vellara::media::sink
