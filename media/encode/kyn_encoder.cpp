// The encoder object: construction of the writer and its streams, the per-frame read-back
// (or picture in memory) and write with the sound interleaved, finalisation and release.
#include "media/encode/kyn_encoder.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>

#include "gl/read_back.h"
#include "media/encode/encode_timing.h"
#include "media/encode/output_type.h"
#include "media/platform/library_log.h"
#include "media/platform/utf16_path.h"

namespace vellara::encode {

namespace {

using media::MediaResult;
using media::MediaType;

// Stream ticks (gaps without a sample) never come twice in a row at one position; this
// bound only guards the loop against a reader that breaks that promise.
constexpr int kMaxEmptyReads = 64;

std::optional<VideoCodec> codecOf(const MediaType& outputType) {
    switch (outputType.subtype) {
    case media::Subtype::H264: return VideoCodec::H264;
    case media::Subtype::WMV1: return VideoCodec::Wmv1;
    case media::Subtype::NV12: return VideoCodec::Nv12;
    default: return std::nullopt;
    }
}

media::ContainerType containerFor(VideoCodec codec) {
    switch (codecTraits(static_cast<int32_t>(codec))->container) {
    case ContainerRule::Asf: return media::ContainerType::Asf;
    case ContainerRule::Avi: return media::ContainerType::Avi;
    case ContainerRule::ByExtension: break;
    }
    return media::ContainerType::FromExtension;
}

media::StereoPacking packingFor(int32_t layout) {
    if (layout == 1) return media::StereoPacking::SideBySide;
    if (layout == 2) return media::StereoPacking::TopBottom;
    return media::StereoPacking::Mono;
}

std::string printable(const char16_t* path) {
    if (!path) return "(none)";
    return media::utf16ToUtf8(path).value_or("(ill-formed path)");
}

std::atomic<int32_t> gLiveEncoders{0};

}  // namespace

KynEncoder::KynEncoder() { gLiveEncoders.fetch_add(1); }

KynEncoder::~KynEncoder() {
    if (hasAudio_ || audioReader_) {
        audioReader_.reset();
        if (writer_ && hasAudio_) writer_->flush(audioStream_);
    }
    videoSample_.reset();
    videoBuffer_.reset();
    if (writer_) {
        writer_->flush(videoStream_);
        writer_.reset();  // joins the writer's thread: no completion comes after this
    }
    gLiveEncoders.fetch_sub(1);
}
int32_t KynEncoder::liveCount() { return gLiveEncoders.load(); }

MediaResult KynEncoder::OnFinalize(MediaResult status) {
    // A failed finalisation must end the wait too, or finalizeEncode would never return;
    // the status travels with the signal.
    finalizeStatus_ = status;
    finalized_.set();
    return status;
}

void KynEncoder::openEncoder(const char16_t* outputPath, const MediaType& outputType,
                             const char16_t* audioSourcePath, float audioStart, bool copyAac,
                             const EncoderSettings& settings, int32_t* result) {
    *result = 1;
    const std::optional<VideoCodec> codec = codecOf(outputType);
    if (!codec) return;
    const std::string outName = printable(outputPath);

    media::SinkWriterOptions options;
    options.container = containerFor(*codec);
    options.callback = this;
    options.growing = settings.growing;
    if (!settings.comment.empty()) options.metadata.emplace_back("comment", settings.comment);
    MediaResult r = outputPath ? media::SinkWriter::create(outputPath, options, &writer_)
                               : media::kInvalidArgument;
    if (media::failed(r)) {
        media::printDiagnostic("Encoder: cannot create the output file %s: %s\n", outName.c_str(),
                    media::describe(r).c_str());
        return;
    }

    const FrameRate rate{outputType.frameRateNumerator, outputType.frameRateDenominator};
    frameWidth_ = outputType.frameWidth;
    frameHeight_ = outputType.frameHeight;
    const MediaType inputType = videoInputType(frameWidth_, frameHeight_, rate);
    media::EncoderParameters parameters{true, true};
    parameters.threads = settings.threads;
    r = writer_->addStream(outputType, &videoStream_);
    if (media::succeeded(r)) r = writer_->setInputMediaType(videoStream_, inputType, parameters);
    if (media::succeeded(r) && settings.layout && !settings.layout->flipped)
        r = writer_->setSphericalVideo(videoStream_, {packingFor(settings.layout->layout)});
    if (media::failed(r)) {
        media::printDiagnostic("Encoder: the %ux%u video stream of %s cannot be set up: %s\n", frameWidth_,
                    frameHeight_, outName.c_str(), media::describe(r).c_str());
        return;
    }

    if (audioSourcePath) {
        const std::string audioName = printable(audioSourcePath);
        audioOffset_ = audioOffsetFor(audioStart);
        hasAudio_ = setUpAudio(*codec, audioSourcePath, audioName.c_str(), audioStart, copyAac);
        if (!hasAudio_) {
            audioReader_.reset();
            media::printDiagnostic("Encoder: writing %s without sound\n", outName.c_str());
        }
    }

    r = writer_->beginWriting();
    if (media::failed(r)) {
        media::printDiagnostic("Encoder: cannot start writing %s: %s\n", outName.c_str(),
                    media::describe(r).c_str());
        return;
    }

    const size_t stride = static_cast<size_t>(frameWidth_) * 4;
    videoBuffer_ = media::MediaBuffer::create(stride * frameHeight_);
    videoSample_ = media::MediaSample::create();
    videoSample_->addBuffer(videoBuffer_);
    videoSample_->setPlanes({1, {0, 0}, {static_cast<int32_t>(stride), 0}});
    videoFrameDuration_ = encode::videoFrameDuration(rate);
    std::shared_ptr<media::PicturePool> pool;
    if (media::failed(media::PicturePool::create(static_cast<int>(frameWidth_),
                                                 static_cast<int>(frameHeight_), &pool)))
        return;
    picturePool_ = std::move(pool);
    *result = 0;
}

bool KynEncoder::setUpAudio(VideoCodec codec, const char16_t* audioPath,
                            const char* audioPathUtf8, float audioStart, bool copyAac) {
    // The reader takes the path as the host gave it; audioPathUtf8 is for messages only.
    MediaResult r = media::createSourceReader(audioPath, {}, &audioReader_);
    if (media::failed(r)) {
        media::printDiagnostic("Error opening video for audio: %s %ld\n", audioPathUtf8,
                    static_cast<long>(r));
        return false;
    }
    MediaType sourceType;
    audioReader_->setStreamSelection(media::kAllStreams, false);
    r = audioReader_->setStreamSelection(media::kFirstAudioStream, true);
    if (media::succeeded(r))
        r = audioReader_->getCurrentMediaType(media::kFirstAudioStream, &sourceType);
    if (media::failed(r) || !sourceType.isAudio() || sourceType.channels == 0) {
        media::printDiagnostic("Encoder: %s has no sound to carry\n", audioPathUtf8);
        return false;
    }

    const AudioStreamChoice choice = audioStreamType(codec, sourceType, copyAac);
    MediaType inputType = sourceType;
    if (!choice.copy) {
        // Ask for 48 kHz so that the PCM is what its type says; a reader that cannot
        // convert gives its own rate, and the writer resamples that instead.
        inputType = pcmInputType(sourceType.channels);
        r = audioReader_->setCurrentMediaType(media::kFirstAudioStream,
                                              media::pcmOutputType(48000, sourceType.channels));
        if (media::failed(r)) {
            r = audioReader_->setCurrentMediaType(media::kFirstAudioStream,
                                                  media::pcmOutputType());
            if (media::succeeded(r))
                r = audioReader_->getCurrentMediaType(media::kFirstAudioStream, &inputType);
        }
    }
    // Positioned before the stream is added, so that a source that cannot be positioned
    // leaves no sound track behind.
    if (media::succeeded(r)) r = audioReader_->setCurrentPosition(audioStartPosition(audioStart));
    if (media::succeeded(r)) r = writer_->addStream(choice.streamType, &audioStream_);
    if (media::succeeded(r))
        r = writer_->setInputMediaType(audioStream_, inputType, media::EncoderParameters{true, true});
    if (media::failed(r)) {
        media::printDiagnostic("Encoder: the sound of %s cannot be carried: %s\n", audioPathUtf8,
                    media::describe(r).c_str());
        return false;
    }
    copyAudio_ = choice.copy;
    return true;
}

void KynEncoder::readBack(uint8_t* data) {
    // The renderer draws the zenith into framebuffer row 0 (verticalScale 1), so GL's row
    // order, bottom row first, is the picture's top row first: the order the writer takes.
    readBackBgra(frameWidth_, frameHeight_, data);
}

void KynEncoder::bringAudioUpTo() {
    int emptyReads = 0;
    while (audioBehindVideo(audioPosition_, lastAudioDuration_, nextVideoTime_)) {
        uint32_t flags = 0;
        std::shared_ptr<media::MediaSample> sample;
        const MediaResult r = audioReader_->readSample(media::kFirstAudioStream, 0, nullptr,
                                                       &flags, nullptr, &sample);
        if (media::failed(r) || (flags & media::kReadError)) {
            // A reader that failed delivers nothing more: the sound ends here, and says why.
            soundReadError_ = media::failed(r) ? r : media::kInvalidData;
            hasAudio_ = false;
            return;
        }
        if (flags & (media::kEndOfStream | media::kCurrentTypeChanged)) return;
        if (!sample) {
            if (++emptyReads > kMaxEmptyReads) return;
            continue;
        }
        emptyReads = 0;
        const int64_t t = sample->time() - audioOffset_;
        const int64_t d = sample->duration();
        sample->setTime(t);
        // A sound sample that cannot be written is lost, the picture is not.
        writer_->writeSample(audioStream_, *sample);
        audioPosition_ = t;
        lastAudioDuration_ = d;
    }
}

namespace {
int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

int32_t KynEncoder::encode() {
    if (!writer_ || !videoSample_ || finalizeStarted_) return 0;
    const size_t length = static_cast<size_t>(frameWidth_) * frameHeight_ * 4;
    videoBuffer_->setCurrentLength(length);
    uint8_t* data = nullptr;
    const int64_t start = nowNs();
    const MediaResult locked = videoBuffer_->lock(&data, nullptr, nullptr);
    if (media::succeeded(locked)) {
        readBack(data);
        videoBuffer_->unlock();
    }
    return writeFrame(*videoSample_, media::succeeded(locked), start, nowNs());
}

int32_t KynEncoder::encodePicture(std::shared_ptr<media::Picture420> picture) {
    if (!writer_ || !videoSample_ || finalizeStarted_) return 0;
    const int64_t start = nowNs();
    const bool made = picture != nullptr;
    auto sample = media::MediaSample::create();
    sample->setPicture(std::move(picture));
    return writeFrame(*sample, made, start, start);
}

int32_t KynEncoder::writeFrame(media::MediaSample& sample, bool made, int64_t startedNs,
                               int64_t madeNs) {
    sample.setTime(nextVideoTime_);
    sample.setDuration(videoFrameDuration_);
    if (hasAudio_ && made) bringAudioUpTo();
    // The time line moves on whatever happens to this frame, so later frames keep their
    // places.
    nextVideoTime_ += videoFrameDuration_;
    if (!made) return 0;
    const MediaResult written = writer_->writeSample(videoStream_, sample);
    timings_.readBack += madeNs - startedNs;
    timings_.write += nowNs() - madeNs;
    ++timings_.frames;
    return media::succeeded(written) ? 1 : 0;
}

std::shared_ptr<media::Picture420> KynEncoder::lendPicture() const {
    if (!picturePool_ || finalizeStarted_) return nullptr;
    std::shared_ptr<media::Picture420> picture;
    picturePool_->lend(&picture);
    return picture;
}

int32_t KynEncoder::finalizeEncode() {
    if (finalizeResult_) return *finalizeResult_;
    if (!writer_) {
        finalizeResult_ = media::kNotAccepting;
        return *finalizeResult_;
    }
    finalizeStarted_ = true;
    const MediaResult r = writer_->finalize();
    if (media::failed(r)) {
        // Writing never began: there is no completion to wait for.
        finalizeResult_ = r;
        return r;
    }
    if (!finalized_.waitFor(completionWait_)) {
        finalizeResult_ = media::kTimedOut;
        return *finalizeResult_;
    }
    finalizeResult_ = media::failed(finalizeStatus_) ? finalizeStatus_ : 0;
    return *finalizeResult_;
}

}  // namespace vellara::encode
