// Picture holds: a heap record per picture handed out, keeping its frame referenced.
#include "api/picture_hold.h"

#include <cstring>

namespace vellara::api {

// Ties a plain C picture struct to a shared frame through its owner pointer: lending allocates the
// hold, holdOf checks its tag and releasing deletes it.
void lendPicture(std::shared_ptr<media::Picture420> picture, HoldKind kind, double time,
                 VellaraPicture* out) {
    // Clears any earlier owner without freeing it, so release a lent picture before reusing its
    // struct.
    std::memset(out, 0, sizeof(*out));
    out->format = picture->layout() == media::PictureLayout::NV12 ? VELLARA_PICTURE_NV12
                                                                  : VELLARA_PICTURE_I420;
    out->width = picture->width();
    out->height = picture->height();
    for (int i = 0; i < 3; ++i) {
        out->planes[i] = picture->plane(i);
        out->strides[i] = picture->stride(i);
    }
    out->time = time;
    out->owner = new PictureHold{kind, std::move(picture)};
}

PictureHold* holdOf(const VellaraPicture* picture) {
    if (!picture || !picture->owner) return nullptr;
    auto* hold = static_cast<PictureHold*>(picture->owner);
    // The tag is read through owner, so a non-null owner must point to readable memory.
    if (hold->kind != HoldKind::Reader && hold->kind != HoldKind::Encoder) return nullptr;
    return hold;
}

void releaseHeldPicture(VellaraPicture* picture) {
    PictureHold* hold = holdOf(picture);
    if (!hold) return;
    delete hold;
    std::memset(picture, 0, sizeof(*picture));
}

}  // namespace vellara::api
