// The GL renderer's textures of the inputs' pictures.
#include "host/reader_pictures.h"

#include <GL/gl.h>

namespace vellara::host {

// Keeps a luma and a chroma texture per input in step with the pictures handed to show, uploading
// one only when its pointer differs from the last recorded.
GlPictureTextures::GlPictureTextures(int32_t inputs, uint32_t output)
    : inputs_(inputs), names_(2 * static_cast<size_t>(inputs) + 1, 0), shown_(size_t(inputs)) {
    names_.back() = output;
}

GlPictureTextures::~GlPictureTextures() {
    // Stops short of the last name: the output texture was passed in and is not deleted here.
    for (int32_t k = 0; k < 2 * inputs_; ++k)
        if (names_[size_t(k)] != 0) {
            GLuint name = names_[size_t(k)];
            glDeleteTextures(1, &name);
        }
}

bool GlPictureTextures::show(const std::vector<PicturePtr>& pictures) {
    for (int32_t i = 0; i < inputs_; ++i) {
        const PicturePtr& p = pictures[size_t(i)];
        if (p == shown_[size_t(i)]) continue;  // a slower input's picture, already there
        if (uploadPicture(&p->picture, &names_[size_t(i)], &names_[size_t(inputs_ + i)]) != 1) return false;
        // Recorded only after a successful upload, so a failed picture is tried again by the next
        // call.
        shown_[size_t(i)] = p;
    }
    return true;
}

}  // namespace vellara::host
