// KynDecoder: one input video delivered frame by frame into two GL textures, the luma
// plane (GL_RED) and the interleaved chroma plane (GL_RG) of an NV12 picture. Reads go
// through an asynchronous reader that calls this object back from its own thread; each
// read waits for that call (for a limited time), so every operation is synchronous for the
// caller. Runs on the
// thread whose GL context is current. The decoder owns its reader and textures, and has one
// owner (a slot of the decoder pool), which destroys it on the GL thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "media/platform/media_result.h"
#include "media/platform/media_type.h"
#include "media/platform/source_reader.h"
#include "gl/gl_handles.h"

namespace vellara::decode {

class KynDecoder final : public media::SourceReaderCallback {
public:
    // How long a read waits for the reader's completion: far beyond any frame's decoding,
    // so only a reader stalled on its input (a device or network share that stopped
    // answering) reaches it, and the read then ends with kTimedOut instead of hanging.
    static constexpr std::chrono::milliseconds kCompletionWait{30000};

    KynDecoder() = default;
    // Prints "deallocated decoder", then deletes the textures, flushes the reader and joins
    // its thread: no completion comes after this. Runs on the GL thread.
    ~KynDecoder();
    KynDecoder(const KynDecoder&) = delete;
    KynDecoder& operator=(const KynDecoder&) = delete;

    // Opens the first video stream of the file for NV12 output and allocates the textures.
    // Sets *openFailed to 1 on any failure and leaves it untouched otherwise; the object
    // exists either way.
    void openVideo(const char16_t* path, int32_t* openFailed);

    // Reads the next frame and, unless skipUpload, uploads it into the textures. Returns its
    // time in seconds, or -1.0 when no frame came: end of stream, a refused read (at once,
    // since no completion comes for it), or a completion that did not come within the wait
    // (lastResult() then kTimedOut). The next read first waits for that late completion,
    // and drops what it brings; while it does not come, every read ends the same way.
    float fetchFrame(bool skipUpload);
    // For tests: a wait of another length.
    void setCompletionWait(std::chrono::milliseconds wait) { completionWait_ = wait; }

    // Positions at t seconds (a negative t or a NaN counts as 0: the start) and reads so
    // that the next fetchFrame(false) delivers the frame after the one nearest t. The first
    // frame read is uploaded; frames read while going forward are not.
    void seekFrame(float t);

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
    // How the last upload went: kOk, or why the picture was not uploaded (kBufferTooSmall for
    // a buffer shorter than its planes, kInvalidData for planes GL cannot take), the
    // textures then keeping the frame before.
    media::MediaResult uploadResult() const { return uploadResult_; }
    // The reader, for questions about the file's other streams; null before a good open.
    media::SourceReader* reader() const { return reader_.get(); }

private:
    void upload(const media::MediaSample& sample);

    media::MediaType videoType_;
    media::MediaResult lastResult_ = media::kOk;
    media::MediaResult uploadResult_ = media::kOk;
    Texture lumaTexture_;
    Texture chromaTexture_;
    // The hand-over from the reader's thread: requests taken and completions come, counted,
    // so that a completion that comes after its read gave up is told from the next one's.
    std::mutex completionMutex_;
    std::condition_variable completionCv_;
    uint64_t requested_ = 0;
    uint64_t completed_ = 0;
    std::chrono::milliseconds completionWait_ = kCompletionWait;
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
