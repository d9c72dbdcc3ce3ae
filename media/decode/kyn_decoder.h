// KynDecoder: one input video delivered frame by frame into two GL textures, the luma
// plane (GL_RED) and the interleaved chroma plane (GL_RG) of an NV12 picture. Reads go
// through an asynchronous reader that calls this object back from its own thread; each
// read waits for that call, so every operation is synchronous for the caller. Runs on the
// thread whose GL context is current. The decoder owns its reader and textures; its owners
// hold it through media::Ref, and the last one gone releases all of it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "media/platform/auto_reset_event.h"
#include "media/platform/media_result.h"
#include "media/platform/media_type.h"
#include "media/platform/ref_count.h"
#include "media/platform/source_reader.h"
#include "render/gl_handles.h"

namespace vellara::decode {

class KynDecoder final : public media::SourceReaderCallback {
public:
    // A new decoder, its one reference held by the owner returned.
    static media::Ref<KynDecoder> create();

    // Opens the first video stream of the file for NV12 output and allocates the textures.
    // Sets *openFailed to 1 on any failure and leaves it untouched otherwise; the object
    // exists either way.
    void openVideo(const char16_t* path, int32_t* openFailed);

    // Reads the next frame and, unless skipUpload, uploads it into the textures. Returns its
    // time in seconds, or -1.0 when no frame came (end of stream, or a refused read, which
    // returns at once instead of waiting for a completion that never comes).
    float fetchFrame(bool skipUpload);

    // Positions at t seconds (a negative t or a NaN counts as 0: the start) and reads so
    // that the next fetchFrame(false) delivers the frame after the one nearest t. The first
    // frame read is uploaded; frames read while going forward are not.
    void seekFrame(float t);

    int32_t AddRef() override;
    // Prints "deallocated decoder" and destroys the object when the count reaches 0: the
    // textures are deleted, the reader flushed and its thread joined. The last owner lets go
    // on the GL thread, since the reader holds no reference.
    int32_t Release() override;

    media::MediaResult OnReadSample(media::MediaResult status, uint32_t streamIndex,
                                    uint32_t streamFlags, int64_t timestamp,
                                    std::shared_ptr<media::MediaSample> sample) override;
    media::MediaResult OnFlush(uint32_t) override { return media::kOk; }
    media::MediaResult OnEvent(uint32_t, uint32_t) override { return media::kOk; }

    uint32_t lumaTexture() const { return lumaTexture_.get(); }
    uint32_t chromaTexture() const { return chromaTexture_.get(); }
    uint32_t frameWidth() const { return frameWidth_; }
    uint32_t frameHeight() const { return frameHeight_; }
    float frameRate() const { return frameRate_; }
    uint32_t frameRateNumerator() const { return frameRateNumerator_; }
    uint32_t frameRateDenominator() const { return frameRateDenominator_; }
    float duration() const { return duration_; }
    // Where the first picture lies on the clock of the frames' times: after 0 when the file's
    // sound starts first; 0 when the container does not say.
    float firstFrameTime() const { return firstFrameTime_; }
    float frameDuration() const { return frameDuration_; }
    int32_t endOfStream() const { return endOfStream_.load(); }
    // 0 while the reading has not failed, else the failure's (negative) code; a failure also
    // stops the reading, as the end does. Cleared by a new open or a seek.
    int32_t readError() const { return readError_.load(); }
    media::MediaResult lastResult() const { return lastResult_; }
    int32_t refCount() const { return refCount_.value(); }
    // The reader, for questions about the file's other streams; null before a good open.
    media::SourceReader* reader() const { return reader_.get(); }

private:
    KynDecoder() = default;
    ~KynDecoder();
    void upload(const media::MediaSample& sample);

    media::MediaType videoType_;
    media::RefCount refCount_{1};
    media::MediaResult lastResult_ = media::kOk;
    Texture lumaTexture_;
    Texture chromaTexture_;
    media::AutoResetEvent sampleReady_;
    std::atomic<int32_t> endOfStream_{0};
    std::atomic<int32_t> readError_{0};
    std::unique_ptr<media::SourceReader> reader_;
    uint32_t frameWidth_ = 0;
    uint32_t frameHeight_ = 0;
    float frameRate_ = 0.0f;
    float duration_ = 0.0f;
    float firstFrameTime_ = 0.0f;
    float frameDuration_ = 0.0f;
    std::shared_ptr<media::MediaSample> pendingSample_;
    uint32_t frameRateNumerator_ = 0;
    uint32_t frameRateDenominator_ = 0;
};

}  // namespace vellara::decode
