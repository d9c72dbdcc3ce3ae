// A job's sound as its own file: the source's first sound stream from a start, for a
// length, written by the media layer's sink as the encoder writes a single run's sound.
#pragma once

#include <string>

#include "media/platform/segment_join.h"

namespace vellara::join {

// The sound to join for `sound`, `seconds` long: the source itself when its AAC is to be
// copied, else the source's sound from its start on written to `temp` (an .m4a, the first
// sample at 0) as the encoder writes a single run's sound. False with `why` when the sound
// cannot be opened, read to that length (a failed read is never taken for its end), encoded
// or written.
bool prepareSound(const media::JoinSound& sound, double seconds, const std::string& temp,
                  media::JoinSound* use, std::string* why);

}  // namespace vellara::join
