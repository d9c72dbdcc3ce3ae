// The library's hold on a picture it hands out: the owner field of a VellaraPicture names a
// record of the hold table, with the record's generation, so that releasePicture takes back
// either kind of picture and refuses a copy whose hold was given back already.
#pragma once

#include <cstdint>
#include <memory>

#include "api/VellaraEngine.h"
#include "media/platform/media_picture.h"

namespace vellara::api {

enum class HoldKind : uint32_t {
    Reader = 0x52445248,   // a frame reader's decoded picture
    Encoder = 0x45434e48,  // a picture lent by the encoder
};

struct PictureHold {
    HoldKind kind = HoldKind::Reader;
    std::shared_ptr<media::Picture420> picture;
};

// What a picture's owner field says.
enum class HoldState {
    None,   // null owner, or a tag this library never wrote: the caller's own memory
    Held,   // a hold of this library, not given back yet
    Stale,  // a hold given back already (the picture is a copy of one released)
};

// Fills out with the picture's planes and a new hold as owner; time in seconds.
void lendPicture(std::shared_ptr<media::Picture420> picture, HoldKind kind, double time,
                 VellaraPicture* out);
HoldState holdState(const VellaraPicture* picture);
// The hold behind a picture that is held, else null. The record stays valid as long as the
// caller keeps the picture held (no other thread releases it meanwhile).
PictureHold* holdOf(const VellaraPicture* picture);
// A copy of a held picture's hold (kind and a reference on the picture), taken under the
// table's lock: for callers on threads that another thread's release may race.
bool copyHold(const VellaraPicture* picture, PictureHold* out);
// Gives the hold back and empties the picture: VELLARA_PICTURE_RELEASED, also for null, an
// empty picture or the caller's own memory (left as it is); VELLARA_PICTURE_STALE for a
// hold given back already. *taken, when not null, receives the hold's picture instead of
// letting it go, so that a caller can go on using it without a hold in the table.
int32_t releaseHeldPicture(VellaraPicture* picture, PictureHold* taken = nullptr);

// For tests: holds not given back, process-wide.
int32_t liveHoldCount();

}  // namespace vellara::api
