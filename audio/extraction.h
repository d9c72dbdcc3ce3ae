// Extraction: decodes the start of every input's first audio stream through the media layer's
// source reader into one sound buffer per input, and finds the common length over which all
// inputs can be compared.
#ifndef VELLARA_AUDIO_EXTRACTION_H
#define VELLARA_AUDIO_EXTRACTION_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "media/platform/media_result.h"
#include "media/platform/source_reader.h"

#include "audio/offset_estimate.h"
#include "audio/sound_buffer.h"
#include "audio/syncer.h"

namespace vellara::audio {

struct Extraction {
  std::vector<std::unique_ptr<SoundBuffer>> buffers;  // one per input; nullptr: skipped
  uint32_t analysisRate = 0;
  float commonLength = 0;  // seconds; 0 when no input delivered sound
  // One per input: kOk, or the failure that stopped its reading before the end of its sound
  // or the stretch asked for (what was read before it is kept).
  std::vector<media::MediaResult> readFailures;

  std::vector<PcmView> views() const;
};

// Opens a synchronous reader for one input path; the media layer's by default. Tests hand in
// readers that misbehave on purpose.
using ReaderFactory = std::function<media::MediaResult(const std::u16string& path,
                                                       std::unique_ptr<media::SourceReader>* out)>;

// Reads every input of the syncer, in order. Updates the syncer's native format fields, its
// convert flag (the fallback) and its analysis rate.
Extraction extractSounds(Syncer& syncer, float maxSeconds, const ReaderFactory& open = {});

}  // namespace vellara::audio

#endif  // VELLARA_AUDIO_EXTRACTION_H
