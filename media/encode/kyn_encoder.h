// KynEncoder: writes the stitched output into a video file. Each encode reads the frame
// the renderer left in the bound framebuffer (or takes a 4:2:0 picture drawn in memory),
// stamps it on the output time line and hands it to the sink writer, bringing the sound of
// one input file up to the frame's time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "media/encode/codec_choice.h"
#include "media/platform/auto_reset_event.h"
#include "media/platform/media_picture.h"
#include "media/platform/media_sample.h"
#include "media/platform/media_type.h"
#include "media/platform/sink_writer.h"
#include "media/platform/source_reader.h"

namespace vellara::encode {

// The picture layout a host states before initEncoder, for 360-degree metadata.
struct EncoderLayout {
    int32_t layout = 0;  // 0 mono, 1 side by side, 2 over-under, 3 and 4 one view
    bool flipped = false;
};

// What the host set for the next encoders' files.
struct EncoderSettings {
    std::optional<EncoderLayout> layout;  // none: no 360-degree metadata
    int32_t threads = 0;  // the video encoder's; 0 for the encoder library's own choice
    // Written so that it plays when cut off (see media::SinkWriterOptions::growing).
    bool growing = false;
    std::string comment;  // the file's comment tag; empty for none
};

// Owns its writer and its sound reader, and has one owner (the encoder slot); destroying it
// flushes and releases the writer side, after which the writer calls it no more.
class KynEncoder final : public media::SinkWriterCallback {
public:
    // How long finalizeEncode waits for the writer's completion: far beyond any file's
    // completion, so only a writer stalled on its output reaches it, and finalizeEncode then
    // fails with kTimedOut instead of hanging.
    static constexpr std::chrono::milliseconds kCompletionWait{30000};

    KynEncoder();
    ~KynEncoder();
    KynEncoder(const KynEncoder&) = delete;
    KynEncoder& operator=(const KynEncoder&) = delete;

    media::MediaResult OnFinalize(media::MediaResult status) override;
    media::MediaResult OnMarker(uint32_t) override { return media::kOk; }

    // The construction. `result` is set to 1 first and cleared once the video stream is
    // set up and writing has begun; a sound that cannot be carried is reported on standard
    // output and left out, the video still written.
    void openEncoder(const char16_t* outputPath, const media::MediaType& outputType,
                     const char16_t* audioSourcePath, float audioStart, bool copyAac,
                     const EncoderSettings& settings, int32_t* result);

    // 1 when the frame was written, else 0 (also after finalisation).
    int32_t encode();
    // The same for a 4:2:0 picture of the output size in memory, in place of the read-back
    // (the same time line and sound); a null picture takes its slot on the time line and
    // gives 0.
    int32_t encodePicture(std::shared_ptr<media::Picture420> picture);
    // Lends an I420 picture of the output size from the encoder's own pool; null after
    // finalisation or when the encoder never opened. May run on another thread than the
    // encoding calls.
    std::shared_ptr<media::Picture420> lendPicture() const;
    uint32_t frameWidth() const { return frameWidth_; }
    uint32_t frameHeight() const { return frameHeight_; }
    // 0 once the file is complete; a negative result code when it could not be completed,
    // writing never began, or the completion did not come within the wait (kTimedOut). A
    // second call returns the first one's result.
    int32_t finalizeEncode();
    // For tests: a wait of another length.
    void setCompletionWait(std::chrono::milliseconds wait) { completionWait_ = wait; }
    // For tests: whether the sound is being carried, and the time line's state.
    bool carriesSound() const { return hasAudio_; }
    // kOk, or the failure of the sound source's reading that ended the sound early (its end
    // ends the sound too, and is no failure).
    media::MediaResult soundReadError() const { return soundReadError_; }
    int64_t nextVideoTime() const { return nextVideoTime_; }
    int64_t videoFrameDuration() const { return videoFrameDuration_; }
    // Time spent in encode so far, split into the read-back and the writer (conversion,
    // encoding, muxing), in nanoseconds: for benchmarks.
    struct Timings {
        int64_t readBack = 0;
        int64_t write = 0;
        int64_t frames = 0;
    };
    const Timings& timings() const { return timings_; }
    // Encoder objects alive in the process, so that tests can see that none leaks.
    static int32_t liveCount();

private:
    bool setUpAudio(VideoCodec codec, const char16_t* audioPath, const char* audioPathUtf8,
                    float audioStart, bool copyAac);
    void readBack(uint8_t* data);
    void bringAudioUpTo();
    // Stamps the sample at the next frame time, brings the sound up to it and writes it;
    // the time line moves on whether or not the picture was made.
    int32_t writeFrame(media::MediaSample& sample, bool made, int64_t startedNs,
                       int64_t madeNs);

    std::unique_ptr<media::SinkWriter> writer_;
    std::shared_ptr<media::MediaSample> videoSample_;
    std::shared_ptr<media::MediaBuffer> videoBuffer_;
    std::shared_ptr<media::PicturePool> picturePool_;  // set once at open
    media::AutoResetEvent finalized_;
    int64_t nextVideoTime_ = 0;
    int64_t videoFrameDuration_ = 0;
    int64_t audioPosition_ = 0;
    int64_t lastAudioDuration_ = 0;
    int64_t audioOffset_ = 0;
    uint32_t frameWidth_ = 0;
    uint32_t frameHeight_ = 0;
    bool copyAudio_ = false;
    bool hasAudio_ = false;
    media::MediaResult soundReadError_ = media::kOk;
    std::unique_ptr<media::SourceReader> audioReader_;
    uint32_t videoStream_ = 0;
    uint32_t audioStream_ = 0;

    // Finalisation: its status from the writer's thread, and the result once it is over.
    media::MediaResult finalizeStatus_ = media::kOk;
    std::atomic<bool> finalizeStarted_{false};
    std::optional<int32_t> finalizeResult_;
    std::chrono::milliseconds completionWait_ = kCompletionWait;
    Timings timings_;
};

}  // namespace vellara::encode
