// The sound of a job through the layer's reader (decoded and resampled to 48 kHz) and the
// layer's sink (the encoder's AAC sound stream), cut to the job's length to the sample.
#include "media/join/sound_render.h"

#include <algorithm>
#include <memory>

#include "media/encode/encode_timing.h"
#include "media/encode/output_type.h"
#include "media/platform/auto_reset_event.h"
#include "media/platform/media_sample.h"
#include "media/platform/ref_count.h"
#include "media/platform/sink_writer.h"
#include "media/platform/source_reader.h"

namespace vellara::join {
namespace {

using media::failed;
using media::MediaResult;

// Waits for the writer's completion and keeps its status.
class Completion final : public media::SinkWriterCallback {
public:
    MediaResult OnFinalize(MediaResult status) override {
        status_ = status;
        done_.set();
        return media::kOk;
    }
    MediaResult OnMarker(uint32_t) override { return media::kOk; }
    MediaResult wait() {
        done_.wait();
        return status_;
    }

private:
    media::AutoResetEvent done_;
    MediaResult status_ = media::kOk;
};

std::unique_ptr<media::SourceReader> openSound(const std::string& source, media::MediaType* type,
                                               std::string* why) {
    std::unique_ptr<media::SourceReader> reader;
    if (failed(media::createSourceReader(source, {}, &reader))) {
        *why = "cannot open " + source + " for its sound";
        return nullptr;
    }
    reader->setStreamSelection(media::kAllStreams, false);
    if (failed(reader->setStreamSelection(media::kFirstAudioStream, true)) ||
        failed(reader->getNativeMediaType(media::kFirstAudioStream, 0, type)) || !type->isAudio() ||
        type->channels == 0) {
        *why = source + " has no sound to carry";
        return nullptr;
    }
    return reader;
}

// Keeps the first `keep` bytes of the sample's sound.
void cutTo(media::MediaSample& sample, size_t keep) {
    std::shared_ptr<media::MediaBuffer> buffer;
    if (failed(sample.convertToContiguousBuffer(&buffer))) return;
    buffer->setCurrentLength(std::min(buffer->currentLength(), keep));
}

// Reads the sound on from the reader's position into the writer, up to `endHns` on the
// job's time line (the start at 0).
bool copySound(media::SourceReader& reader, media::SinkWriter& writer, uint32_t stream,
               int64_t startHns, int64_t endHns, const media::MediaType& pcm, std::string* why,
               const std::string& source) {
    const int64_t frameBytes = int64_t{2} * pcm.channels;
    for (int empty = 0; empty < 64;) {
        uint32_t flags = 0;
        std::shared_ptr<media::MediaSample> sample;
        const MediaResult r = reader.readSample(media::kFirstAudioStream, 0, nullptr, &flags, nullptr, &sample);
        if (failed(r) || (flags & media::kReadError)) {
            *why = "cannot read the sound of " + source + " on (" + media::describe(r) + ")";
            return false;
        }
        if (flags & (media::kEndOfStream | media::kCurrentTypeChanged)) return true;
        if (!sample) {
            ++empty;
            continue;
        }
        empty = 0;
        const int64_t t = sample->time() - startHns;
        if (t >= endHns) return true;
        sample->setTime(t);
        // The last sample ends with the last picture: the rest of it is not written.
        const int64_t room = (endHns - t) * pcm.samplesPerSecond / media::kHnsPerSecond;
        cutTo(*sample, static_cast<size_t>(std::max<int64_t>(room, 0) * frameBytes));
        const MediaResult w = writer.writeSample(stream, *sample);
        if (failed(w)) {
            *why = "cannot write the sound: " + media::describe(w);
            return false;
        }
    }
    return true;
}

}  // namespace

bool prepareSound(const media::JoinSound& sound, double seconds, const std::string& temp,
                  media::JoinSound* use, std::string* why) {
    const std::string& source = sound.path;
    media::MediaType native;
    std::unique_ptr<media::SourceReader> reader = openSound(source, &native, why);
    if (!reader) return false;
    if (sound.copy && native.subtype == media::Subtype::AAC) {
        *use = sound;
        return true;
    }
    // As the encoder asks: 48 kHz with the source's channels; the writer makes it AAC stereo.
    const media::MediaType pcm = encode::pcmInputType(native.channels);
    if (failed(reader->setCurrentMediaType(media::kFirstAudioStream,
                                           media::pcmOutputType(48000, native.channels)))) {
        *why = "the sound of " + source + " cannot be decoded";
        return false;
    }
    // As the encoder places a single run's sound: positioned at the start, and the sample
    // at the start played at 0.
    const auto start = static_cast<float>(sound.start);
    if (failed(reader->setCurrentPosition(encode::audioStartPosition(start)))) {
        *why = "the sound of " + source + " cannot be positioned";
        return false;
    }
    Completion completion;
    media::SinkWriterOptions options;
    options.callback = &completion;
    std::unique_ptr<media::SinkWriter> writer;
    uint32_t stream = 0;
    const encode::AudioStreamChoice choice = encode::audioStreamType(encode::VideoCodec::H264, native, false);
    MediaResult r = media::SinkWriter::create(temp, options, &writer);
    if (!failed(r)) r = writer->addStream(choice.streamType, &stream);
    if (!failed(r)) r = writer->setInputMediaType(stream, pcm, media::EncoderParameters{true, true});
    if (!failed(r)) r = writer->beginWriting();
    if (failed(r)) {
        *why = "the sound cannot be encoded: " + media::describe(r);
        return false;
    }
    const int64_t endHns = static_cast<int64_t>(seconds * double(media::kHnsPerSecond) + 0.5);
    const bool copied =
        copySound(*reader, *writer, stream, encode::audioOffsetFor(start), endHns, pcm, why, source);
    if (failed(writer->finalize())) {
        if (copied) *why = "the sound cannot be completed";
        return false;
    }
    const MediaResult done = completion.wait();
    if (copied && failed(done)) *why = "the sound cannot be completed: " + media::describe(done);
    if (!copied || failed(done)) return false;
    *use = media::JoinSound{temp, 0.0, true};
    return true;
}

}  // namespace vellara::join
