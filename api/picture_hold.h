// The library's hold on a picture it hands out: the owner field of a VellaraPicture points
// at one, tagged with who lent it, so that releasePicture takes back either kind.
#pragma once

#include <memory>

#include "api/VellaraEngine.h"
#include "media/platform/media_picture.h"

namespace vellara::api {

enum class HoldKind : uint32_t {
    Reader = 0x52445248,   // a frame reader's decoded picture
    Encoder = 0x45434e48,  // a picture lent by the encoder
};

struct PictureHold {
    HoldKind kind;
    std::shared_ptr<media::Picture420> picture;
};

// Fills out with the picture's planes and a new hold as owner; time in seconds.
void lendPicture(std::shared_ptr<media::Picture420> picture, HoldKind kind, double time,
                 VellaraPicture* out);
// The hold behind a picture of the library, or null for the caller's own memory (owner
// null, or a tag this library never wrote).
PictureHold* holdOf(const VellaraPicture* picture);
// Drops the hold and empties the picture; caller memory and null do nothing.
void releaseHeldPicture(VellaraPicture* picture);

}  // namespace vellara::api
