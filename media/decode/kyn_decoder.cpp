// The decoder object: open, fetch with an in-place upload through the planes the sample
// states, the seek corrections, the completion hand-over.
#include "media/decode/kyn_decoder.h"

#include <GL/glew.h>

#include <cstdio>

#include "media/decode/plane_layout.h"
#include "media/decode/seek_rules.h"
#include "media/platform/library_log.h"
#include "media/platform/media_sample.h"

namespace vellara::decode {

using namespace media;

namespace {

// Used when a sample carries no duration: 1/30 s as a float.
constexpr float kDefaultFrameDuration = 0.033333335f;

void setTextureParameters() {
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

}  // namespace

KynDecoder::~KynDecoder() {
    media::printDiagnostic("deallocated decoder");
    lumaTexture_.reset();
    chromaTexture_.reset();
    if (reader_) reader_->flush(kFirstVideoStream);
    {
        std::lock_guard<std::mutex> lock(completionMutex_);
        pendingSample_.reset();
    }
    // Joins the reader's thread: no completion comes after this.
    reader_.reset();
}

void KynDecoder::openVideo(const char16_t* path, int32_t* openFailed) {
    endOfStream_ = 0;
    readError_ = 0;
    SourceReaderOptions options;
    options.callback = this;
    options.enableVideoProcessing = true;
    options.enableHardwareTransforms = true;
    if (failed(createSourceReader(path, options, &reader_))) {
        *openFailed = 1;
        return;
    }
    if (failed(reader_->setStreamSelection(kAllStreams, false)) ||
        failed(reader_->setStreamSelection(kFirstVideoStream, true)) ||
        failed(reader_->getCurrentMediaType(kFirstVideoStream, &videoType_))) {
        *openFailed = 1;
        return;
    }
    frameRateNumerator_ = videoType_.hasFrameRate() ? videoType_.frameRateNumerator : 30;
    frameRateDenominator_ = videoType_.hasFrameRate() ? videoType_.frameRateDenominator : 1;
    frameRate_ = static_cast<float>(frameRateNumerator_) / static_cast<float>(frameRateDenominator_);

    bool haveOutputType = false;
    MediaType outputType;
    if (videoType_.isVideo()) {
        outputType = videoOutputType(Subtype::NV12);
        outputType.flags = kAllSamplesIndependent;
        outputType.pixelAspectNumerator = outputType.pixelAspectDenominator = 1;
        haveOutputType = true;
    }
    if (videoType_.frameWidth == 0 || videoType_.frameHeight == 0) {
        *openFailed = 1;
        return;
    }
    frameWidth_ = videoType_.frameWidth;
    frameHeight_ = videoType_.frameHeight;
    if (!haveOutputType || failed(reader_->setCurrentMediaType(kFirstVideoStream, outputType))) {
        *openFailed = 1;
        return;
    }
    reader_->setStreamSelection(kFirstVideoStream, true);

    int64_t hns = 0;
    duration_ = succeeded(reader_->getDuration(&hns)) ? static_cast<float>(double(hns) / 1e7) : 0.0f;
    // The clock starts with the earliest stream, so the picture never lies before 0.
    int64_t first = 0;
    firstFrameTime_ = succeeded(reader_->getFirstSampleTime(kFirstVideoStream, &first)) && first > 0
                          ? static_cast<float>(double(first) / 1e7)
                          : 0.0f;

    // Context state, left set: rows of odd widths are not padded to 4 bytes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    lumaTexture_ = Texture::create();
    glBindTexture(GL_TEXTURE_2D, lumaTexture_.get());
    setTextureParameters();
    chromaTexture_ = Texture::create();
    glBindTexture(GL_TEXTURE_2D, chromaTexture_.get());
    setTextureParameters();
    glBindTexture(GL_TEXTURE_2D, lumaTexture_.get());
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RED, frameWidth_, frameHeight_, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, chromaTexture_.get());
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RG, frameWidth_ / 2, frameHeight_ / 2, 0, GL_RG, GL_UNSIGNED_BYTE, nullptr);
}

void KynDecoder::upload(const MediaSample& sample) {
    std::shared_ptr<MediaBuffer> buffer;
    uploadResult_ = sample.convertToContiguousBuffer(&buffer);
    if (failed(uploadResult_)) return;
    const BufferPlanes& stated = sample.planes();
    if (stated.planeCount != 2) {
        uploadResult_ = kInvalidData;  // no NV12 picture in the buffer
        return;
    }
    uint8_t* data = nullptr;
    size_t length = 0;
    uploadResult_ = buffer->lock(&data, nullptr, &length);
    if (failed(uploadResult_)) return;
    const Nv12Planes planes{stated.offsets[0], stated.offsets[1], stated.strides[0], stated.strides[1]};
    // A picture that cannot be uploaded is never read past its end: the textures keep their
    // frame, and the result says why.
    switch (checkNv12Upload(planes, length, frameWidth_, frameHeight_)) {
    case UploadCheck::Fits: {
        // The picture is uploaded where it lies; the row length skips any padding.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(planes.lumaStride));
        glBindTexture(GL_TEXTURE_2D, lumaTexture_.get());
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RED, frameWidth_, frameHeight_, 0, GL_RED, GL_UNSIGNED_BYTE,
                     data + planes.lumaOffset);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(planes.chromaStride / 2));  // two-byte texels
        glBindTexture(GL_TEXTURE_2D, chromaTexture_.get());
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RG, frameWidth_ / 2, frameHeight_ / 2, 0, GL_RG, GL_UNSIGNED_BYTE,
                     data + planes.chromaOffset);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        break;
    }
    case UploadCheck::ShortBuffer: uploadResult_ = kBufferTooSmall; break;
    case UploadCheck::UnusableStrides: uploadResult_ = kInvalidData; break;
    }
    buffer->unlock();
}

float KynDecoder::fetchFrame(bool skipUpload) {
    uint64_t awaited = 0;
    {
        std::unique_lock<std::mutex> lock(completionMutex_);
        // The reader still owes the completion of a read that gave up waiting: no new request
        // piles up behind it, and what it brings late is not this read's frame.
        if (!completionCv_.wait_for(lock, completionWait_, [&] { return completed_ == requested_; })) {
            lastResult_ = kTimedOut;
            return -1.0f;
        }
        pendingSample_.reset();
        // Counted before the request: its completion may come before readSample returns.
        awaited = ++requested_;
    }
    lastResult_ = reader_->readSample(kFirstVideoStream, 0, nullptr, nullptr, nullptr, nullptr);
    std::shared_ptr<MediaSample> sample;
    {
        std::unique_lock<std::mutex> lock(completionMutex_);
        // A refused request gets no completion: waiting for it would never end.
        if (failed(lastResult_)) {
            --requested_;
            return -1.0f;
        }
        if (!completionCv_.wait_for(lock, completionWait_, [&] { return completed_ >= awaited; })) {
            lastResult_ = kTimedOut;
            return -1.0f;
        }
        sample = std::move(pendingSample_);
    }
    if (!sample) return -1.0f;
    const int64_t d = sample->duration();
    frameDuration_ = d == 0 ? kDefaultFrameDuration : static_cast<float>(double(d) / 1e7);
    if (!skipUpload) upload(*sample);
    return static_cast<float>(sample->time()) / 1e7f;
}

void KynDecoder::seekFrame(float t) {
    endOfStream_ = 0;
    readError_ = 0;
    // Before the start, the frame nearest t is the first one. A NaN counts as the start
    // too: no comparison of the corrections holds for it, so the forward reading would run
    // to the end of the file.
    if (!(t >= 0.0f)) t = 0.0f;
    const int64_t position = secondsToHns(t);
    if (succeeded(lastResult_)) lastResult_ = reader_->setCurrentPosition(position);
    const float f = fetchFrame(false);
    const float d = frameDuration_;
    switch (seekStepAfterFirstFrame(f, d, t)) {
    case SeekStep::PositionAgain:
        reader_->setCurrentPosition(position);
        return;
    case SeekStep::AtFrame:
        return;
    case SeekStep::ReadForward:
        break;
    }
    // Ends at the frame at t, or when no frame comes.
    for (;;) {
        const float g = fetchFrame(true);
        if (forwardReadStops(g, frameDuration_, t) || endOfStream_) return;
    }
}

MediaResult KynDecoder::OnReadSample(MediaResult status, uint32_t, uint32_t streamFlags, int64_t,
                                     std::shared_ptr<MediaSample> sample) {
    {
        std::lock_guard<std::mutex> lock(completionMutex_);
        ++completed_;
        if (streamFlags & kEndOfStream) endOfStream_ = 1;
        if (failed(status) || (streamFlags & kReadError)) {
            // No sample comes after a failure: the reading stops here, and says why.
            readError_ = failed(status) ? status : kInvalidData;
            endOfStream_ = 1;
        }
        if (sample) pendingSample_ = std::move(sample);
    }
    completionCv_.notify_all();
    return kOk;
}

}  // namespace vellara::decode
