// Extraction of every input's sound through the media layer's synchronous source reader.
#include "audio/extraction.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "media/platform/media_sample.h"
#include "media/platform/library_log.h"
#include "media/platform/media_type.h"
#include "media/platform/source_reader.h"

namespace vellara::audio {
namespace {

using media::failed;
using media::kFirstAudioStream;
using media::MediaResult;

// The path for a diagnostic line: UTF-8, with U+FFFD for every unit that is not well formed.
std::string printable(const std::u16string& path) {
  std::string out;
  auto put = [&out](uint32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xc0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xe0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
      out += static_cast<char>(0xf0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (c & 0x3f));
    }
  };
  for (std::size_t i = 0; i < path.size(); ++i) {
    const uint32_t u = path[i];
    if (u >= 0xd800 && u < 0xdc00 && i + 1 < path.size() && path[i + 1] >= 0xdc00 &&
        path[i + 1] < 0xe000) {
      put(0x10000 + ((u - 0xd800) << 10) + (path[i + 1] - 0xdc00));
      ++i;
    } else if (u >= 0xd800 && u < 0xe000) {
      put(0xfffd);
    } else {
      put(u);
    }
  }
  return out;
}

enum class Setup { Ready, Skip, Fallback };

struct Configured {
  media::MediaType output;
  float durationSeconds = 0;  // 0: unknown
  // Where the input's first picture lies on the reader's clock: the origin of its sound.
  int64_t pictureStartHns = 0;
};

// The host shifts pictures, so sound is placed on the picture's time line: an input whose
// picture begins after its sound (encoder priming, an edit list, a recording that started
// its sound first) is counted from the picture. Without a picture, or when the container
// does not say where it begins, the sound keeps the reader's clock.
int64_t pictureStart(media::SourceReader& reader) {
  int64_t hns = 0;
  return failed(reader.getFirstSampleTime(media::kFirstVideoStream, &hns)) ? 0 : hns;
}

// Selects the first audio stream and asks for 16-bit PCM: the target format while converting,
// else the stream's own (the buffer then mixes and resamples). A refusal while converting asks
// for the fallback; once in native formats it only skips the input, so a pass restarts at most
// once.
Setup configure(media::SourceReader& reader, Syncer& s, Configured* out) {
  const Setup onFailure = s.convert ? Setup::Fallback : Setup::Skip;
  bool selected = false;
  if (failed(reader.getStreamSelection(kFirstAudioStream, &selected))) return Setup::Skip;
  if (failed(reader.setStreamSelection(media::kAllStreams, false)) ||
      failed(reader.setStreamSelection(kFirstAudioStream, true))) {
    return onFailure;
  }
  media::MediaType native;
  if (failed(reader.getCurrentMediaType(kFirstAudioStream, &native))) return onFailure;
  s.nativeChannelCount = native.channels;
  if (native.samplesPerSecond == 0) return onFailure;
  s.nativeSampleRate = native.samplesPerSecond;

  const media::MediaType partial = s.convert
      ? media::pcmOutputType(s.targetSampleRate, s.targetChannelCount)
      : media::pcmOutputType();
  if (failed(reader.setCurrentMediaType(kFirstAudioStream, partial)) ||
      failed(reader.getCurrentMediaType(kFirstAudioStream, &out->output)) ||
      failed(reader.setStreamSelection(kFirstAudioStream, true))) {
    return onFailure;
  }
  // The buffer reads 16-bit frames of the delivered layout; anything else cannot be read.
  const media::MediaType& t = out->output;
  if (t.subtype != media::Subtype::PCM || (t.bitsPerSample != 0 && t.bitsPerSample != 16) ||
      t.samplesPerSecond == 0 || t.channels == 0) {
    return onFailure;
  }
  int64_t hns = 0;
  if (!failed(reader.getDuration(&hns))) {
    out->durationSeconds = static_cast<float>(static_cast<double>(hns) / 1e7);
  }
  out->pictureStartHns = pictureStart(reader);
  return Setup::Ready;
}

// Copies one sample's bytes into the buffer at `timeHns` on the picture's time line. False
// when the data cannot be had; bytes copied before a failed unlock do not count.
bool appendSample(const media::MediaSample& sample, int64_t timeHns, SoundBuffer& buffer,
                  std::vector<uint8_t>& staging) {
  std::shared_ptr<media::MediaBuffer> data;
  if (failed(sample.convertToContiguousBuffer(&data)) || !data) return false;
  uint8_t* bytes = nullptr;
  std::size_t length = 0;
  if (failed(data->lock(&bytes, nullptr, &length))) return false;
  staging.assign(bytes, bytes + length);
  if (failed(data->unlock())) return false;
  buffer.append(timeHns, staging.data(), staging.size());
  return true;
}

// Reads samples until one starts at or beyond maxSeconds after the picture's start, the
// stream ends or reading fails. A stream that starts more than maxSeconds before the picture
// is not read on: nothing of the stretch after the picture would come before that much sound
// had been decoded for nothing, and the input is left silent. Returns the start time of the
// last sample read on the picture's time line (0 if none); a failed read sets *failure.
float readSamples(media::SourceReader& reader, SoundBuffer& buffer, float maxSeconds,
                  int64_t pictureStartHns, MediaResult* failure) {
  float last = 0;
  bool first = true;
  std::vector<uint8_t> staging;
  do {
    uint32_t flags = 0;
    std::shared_ptr<media::MediaSample> sample;
    const MediaResult r =
        reader.readSample(kFirstAudioStream, 0, nullptr, &flags, nullptr, &sample);
    if (failed(r) || (flags & media::kReadError) != 0) {
      // A failure, never the end: the caller learns that the sound stopped short.
      *failure = failed(r) ? r : media::kInvalidData;
      break;
    }
    if ((flags & media::kCurrentTypeChanged) != 0) {
      media::printDiagnostic("Type change-Should not happen\n");
      break;
    }
    if ((flags & media::kEndOfStream) != 0) break;
    if (!sample) {
      media::printDiagnostic("No sample this loop\n");
    } else {
      const int64_t t = sample->time() - pictureStartHns;
      if (first && soundStartsOutOfReach(t, maxSeconds)) break;
      first = false;
      last = static_cast<float>(static_cast<double>(t) / 1e7);
      if (!appendSample(*sample, t, buffer, staging)) break;
    }
  } while (maxSeconds > last);
  return last;
}

// One attempt over all inputs; false when an input asks for the fallback.
bool readAll(Syncer& s, float maxSeconds, const ReaderFactory& open, Extraction& out) {
  out.buffers.clear();
  out.buffers.resize(s.count);
  out.readFailures.assign(s.count, media::kOk);
  out.analysisRate = s.convert ? s.targetSampleRate : 0;
  std::vector<InputExtent> extents;
  const bool reading = maxSeconds > 0.0f && std::isfinite(maxSeconds);
  for (uint32_t i = 0; i < s.count; ++i) {
    std::unique_ptr<media::SourceReader> reader;
    const MediaResult opened = open(s.inputPaths[i], &reader);
    if (failed(opened) || !reader) {
      media::printDiagnostic("Error opening input file: %s %x\n", printable(s.inputPaths[i]).c_str(),
                  static_cast<unsigned>(opened));
      continue;
    }
    Configured cfg;
    const Setup setup = configure(*reader, s, &cfg);
    if (setup == Setup::Fallback) return false;
    if (setup == Setup::Skip) continue;
    if (out.analysisRate == 0) out.analysisRate = cfg.output.samplesPerSecond;

    const uint64_t capacity =
        soundBufferCapacity(out.analysisRate, cfg.durationSeconds, maxSeconds);
    auto buffer = SoundBuffer::create({cfg.output.samplesPerSecond, cfg.output.channels},
                                      out.analysisRate, capacity);
    if (!buffer) continue;  // no memory for this input: it counts as skipped
    const float last =
        reading ? readSamples(*reader, *buffer, maxSeconds, cfg.pictureStartHns,
                              &out.readFailures[i])
                : 0.0f;
    reader.reset();
    // An input that delivered nothing, or only sound before its picture, is skipped like one
    // that could not be opened: it holds nothing to compare and takes no part in the common
    // length.
    const bool holds = buffer->secondsHeld() > 0;
    extents.push_back({holds ? buffer->bytesRead() : 0, last, buffer->secondsHeld()});
    if (holds) out.buffers[i] = std::move(buffer);
  }
  out.commonLength = commonLength(extents);
  if (out.analysisRate == 0) out.analysisRate = s.analysisRate;
  return true;
}

}  // namespace

std::vector<PcmView> Extraction::views() const {
  std::vector<PcmView> v;
  v.reserve(buffers.size());
  for (const auto& b : buffers) v.push_back(b ? b->view() : PcmView{});
  return v;
}

Extraction extractSounds(Syncer& syncer, float maxSeconds, const ReaderFactory& factory) {
  const ReaderFactory open = factory ? factory
      : [](const std::u16string& path, std::unique_ptr<media::SourceReader>* reader) {
          return media::createSourceReader(path.c_str(), {}, reader);
        };
  Extraction out;
  if (!readAll(syncer, maxSeconds, open, out)) {
    // Some input cannot be delivered in the target format: every input again from the first,
    // in native formats, for this pass and every later one.
    syncer.convert = false;
    out = Extraction{};
    readAll(syncer, maxSeconds, open, out);
  }
  syncer.analysisRate = out.analysisRate;
  return out;
}

}  // namespace vellara::audio
