// KynEncoder: writes the stitched output into a video file. Each encode reads the frame
// the renderer left in the bound framebuffer (or takes a 4:2:0 picture drawn in memory),
// stamps it on the output time line and hands it to the sink writer, bringing the sound of
// one input file up to the frame's time.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "media/encode/codec_choice.h"
#include "media/platform/auto_reset_event.h"
#include "media/platform/media_picture.h"
#include "media/platform/media_sample.h"
#include "media/platform/media_type.h"
#include "media/platform/ref_count.h"
#include "media/platform/sink_writer.h"
#include "media/platform/source_reader.h"

namespace vellara::encode {

// The picture layout a host states before initEncoder, for 360-degree metadata.
struct EncoderLayout {
    int32_t layout = 0;  // 0 mono, 1 side by side, 2 over-under, 3 and 4 one view
    bool flipped = false;
};

// Owns its writer and its sound reader; its owners hold it through media::Ref, and the last
// one gone flushes and releases the writer side (the writer holds no reference on it).
class KynEncoder final : public media::SinkWriterCallback {
public:
    // A new encoder, its one reference held by the owner returned.
    static media::Ref<KynEncoder> create();
    KynEncoder(const KynEncoder&) = delete;
    KynEncoder& operator=(const KynEncoder&) = delete;

    int32_t AddRef() override { return refCount_.increment(); }
    int32_t Release() override;
    media::MediaResult OnFinalize(media::MediaResult status) override;
    media::MediaResult OnMarker(uint32_t) override { return media::kOk; }

    // The construction. `result` is set to 1 first and cleared once the video stream is
    // set up and writing has begun; a sound that cannot be carried is reported on standard
    // output and left out, the video still written. threads: the video encoder's, 0 for
    // the encoder library's own choice.
    void openEncoder(const char16_t* outputPath, const media::MediaType& outputType,
                     const char16_t* audioSourcePath, float audioStart, bool copyAac,
                     const std::optional<EncoderLayout>& layout, int32_t threads,
                     int32_t* result);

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
    // 0 once the file is complete; a negative result code when it could not be completed
    // or writing never began. A second call returns the first one's result.
    int32_t finalizeEncode();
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
    KynEncoder();
    ~KynEncoder();  // through Release only: releases the writer side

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
    media::RefCount refCount_{1};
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
    Timings timings_;
};

}  // namespace vellara::encode
