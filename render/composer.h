// The side-by-side composer: three textures, each mirrored left to right, into thirds of a
// 3840 x 2160 target, through a framebuffer of its own.
#pragma once

#include <cstdint>

#include "render/gl_engine.h"

namespace vellara {

// textures[0..2] the sources (left, middle, right), textures[3] the target. Selects no
// program (fixed-function texturing), does not clear the target or touch blending, and
// gives back the framebuffer binding it found. A null array draws nothing.
void composeSideBySide(GlEngine& gl, const uint32_t* textures);

// The composer's framebuffer name: 0 until the first composition, then reused by every
// later one until releaseComposer.
uint32_t composerFramebufferName(const GlEngine& gl);

// Deletes the composer's framebuffer (the next composition makes a new one); on the GL
// thread, with the context current. Nothing to delete does nothing.
void releaseComposer(GlEngine& gl);

}  // namespace vellara
