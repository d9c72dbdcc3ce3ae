// Platform start and the single-picture grab on a synchronous reader.
#include "media/decode/frame_grab.h"

#include <GL/glew.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "media/platform/media_sample.h"
#include "media/platform/library_log.h"
#include "media/platform/platform.h"
#include "media/platform/source_reader.h"
#include "media/platform/utf16_path.h"

namespace vellara::decode {

using namespace media;

int32_t startDecoder() { return startPlatform(); }

void closeDecoder() { stopPlatform(); }

namespace {

// The first sample after the position: a failed read or the end of the stream gives none;
// a read with neither is repeated (the reader never gives two of those in a row).
std::shared_ptr<MediaSample> firstSample(SourceReader& reader) {
    for (;;) {
        uint32_t flags = 0;
        std::shared_ptr<MediaSample> sample;
        if (failed(reader.readSample(kFirstVideoStream, 0, nullptr, &flags, nullptr, &sample))) return nullptr;
        if (flags & kEndOfStream) return nullptr;
        if (sample) return sample;
    }
}

}  // namespace

uint32_t getRawImageFromVideoAtTime(const char16_t* path, float seconds, int32_t* width) {
    glewInit();  // answers 4 without a display after loading everything: not a failure
    SourceReaderOptions options;
    options.enableVideoProcessing = true;
    std::unique_ptr<SourceReader> reader;
    const MediaResult opened = createSourceReader(path, options, &reader);
    if (failed(opened)) {
        printDiagnostic("Error opening input file: %s %x\n", utf16ToDisplayUtf8(path).c_str(),
                    static_cast<unsigned>(opened));
        return 0;
    }
    uint32_t w = 0, h = 0;
    MediaType current;
    if (succeeded(reader->setCurrentMediaType(kFirstVideoStream, videoOutputType(Subtype::BGRX))) &&
        succeeded(reader->setStreamSelection(kFirstVideoStream, true)) &&
        succeeded(reader->getCurrentMediaType(kFirstVideoStream, &current))) {
        w = current.frameWidth;
        h = current.frameHeight;
    }
    uint32_t characteristics = 0;
    if (succeeded(reader->getCharacteristics(&characteristics)))
        reader->setCurrentPosition(secondsToHns(seconds));

    const std::shared_ptr<MediaSample> sample = firstSample(*reader);
    if (!sample) return 0;
    std::shared_ptr<MediaBuffer> buffer;
    uint8_t* data = nullptr;
    size_t length = 0;
    if (failed(sample->convertToContiguousBuffer(&buffer)) || failed(buffer->lock(&data, nullptr, &length)))
        return 0;
    const uint32_t expected = w * h * 4u;  // a 32-bit product, as the check is meant
    if (length != expected) printDiagnostic("What the hell bro, something is inaccurate");

    // A short buffer is never read past its end: the picture is taken from a copy that the
    // missing bytes leave black.
    std::vector<uint8_t> padded;
    const size_t needed = size_t(w) * h * 4;
    const uint8_t* pixels = data;
    if (length < needed) {
        padded.assign(needed, 0);
        std::copy(data, data + length, padded.begin());
        pixels = padded.data();
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0, GL_BGRA,
                 GL_UNSIGNED_BYTE, pixels);
    if (width) *width = static_cast<int32_t>(w);
    buffer->unlock();
    return texture;
}

}  // namespace vellara::decode
