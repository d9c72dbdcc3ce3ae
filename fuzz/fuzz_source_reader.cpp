// Fuzz target: a media file opened through the media layer's source reader, a few video
// frames (NV12 or BGRX, at the stream's size or scaled) and sound (16-bit PCM, the
// stream's own or resampled) read, and a reposition.
#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" {
#include <libavutil/log.h>
}

#include "fuzz/fuzz_input_file.h"
#include "media/platform/media_sample.h"
#include "media/platform/media_type.h"
#include "media/platform/platform.h"
#include "media/platform/source_reader.h"

namespace {

using namespace vellara::media;

constexpr int kSamplesPerStream = 6;

// The choices a run makes, from a hash of the input: the bytes stay the file, so a seed
// corpus of plain media files keeps its meaning.
struct Choices {
    bool processing, bgrx, scaled, resampled, reposition;
};

Choices choose(const uint8_t* data, size_t size) {
    uint32_t h = 2166136261u ^ static_cast<uint32_t>(size);
    for (size_t i = 0; i < size && i < 64; ++i) h = (h ^ data[i]) * 16777619u;
    return {(h & 1) != 0, (h & 2) != 0, (h & 4) != 0, (h & 8) != 0, (h & 16) != 0};
}

// Every byte of the sample is read, so a buffer shorter than its stated length shows.
void touch(const MediaSample& sample) {
    std::shared_ptr<MediaBuffer> buffer;
    if (failed(sample.convertToContiguousBuffer(&buffer)) || !buffer) return;
    uint8_t* bytes = nullptr;
    size_t length = 0;
    if (failed(buffer->lock(&bytes, nullptr, &length))) return;
    volatile uint8_t sum = 0;
    for (size_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
    buffer->unlock();
}

void readSome(SourceReader& reader, uint32_t stream) {
    for (int i = 0; i < kSamplesPerStream; ++i) {
        uint32_t actual = 0, flags = 0;
        int64_t time = 0;
        std::shared_ptr<MediaSample> sample;
        if (failed(reader.readSample(stream, 0, &actual, &flags, &time, &sample))) return;
        if (sample) touch(*sample);
        if ((flags & (kReadError | kEndOfStream)) != 0) return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    av_log_set_level(AV_LOG_QUIET);  // libav's complaints about broken files are expected
    return failed(startPlatform()) ? 1 : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vellara::fuzz::InputFile file("");
    if (!file.write(data, size)) return 0;
    const Choices c = choose(data, size);

    SourceReaderOptions options;
    options.enableVideoProcessing = c.processing;
    options.decoderThreads = 1;
    std::unique_ptr<SourceReader> reader;
    if (failed(createSourceReader(file.path(), options, &reader)) || !reader) return 0;

    int64_t duration = 0;
    reader->getDuration(&duration);
    uint32_t characteristics = 0;
    reader->getCharacteristics(&characteristics);

    MediaType native;
    if (!failed(reader->getNativeMediaType(kFirstVideoStream, 0, &native))) {
        MediaType video = videoOutputType(c.bgrx ? Subtype::BGRX : Subtype::NV12);
        if (c.scaled) {
            video.frameWidth = 48;
            video.frameHeight = 34;
        }
        reader->setCurrentMediaType(kFirstVideoStream, video);
    }
    if (!failed(reader->getNativeMediaType(kFirstAudioStream, 0, &native))) {
        reader->setCurrentMediaType(kFirstAudioStream,
                                    c.resampled ? pcmOutputType(8000, 1) : pcmOutputType());
    }
    reader->setStreamSelection(kAllStreams, true);
    readSome(*reader, kFirstVideoStream);
    readSome(*reader, kFirstAudioStream);
    if (c.reposition && !failed(reader->setCurrentPosition(duration / 2))) {
        readSome(*reader, kFirstVideoStream);
        readSome(*reader, kFirstAudioStream);
    }
    return 0;
}
