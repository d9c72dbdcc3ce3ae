// One output frame: every camera through its lookup texture into the intermediate picture,
// strips of it blended into the output at their longitudes, then the logo grid.
#pragma once

#include <cstdint>
#include <memory>

#include "render/gl_engine.h"
#include "render/nadir_patch.h"
#include "rig/output_marks.h"
#include "rig/rig_store.h"

namespace vellara {

// `textures`: luma of cameras 0..n-1, chroma 0..n-1, then the output texture (n the rig's
// camera count). Draws nothing before the engine is ready or for a null array; a rig that
// is not prepared is never drawn (the output is cleared and gets the logo only). Builds the
// rig's lookup textures first if its load had no context. The marks and the nadir patch are
// the session's publishing settings; by default both marks and no patch.
void renderFrame(GlEngine& gl, RigStore& rig, const uint32_t* textures, int32_t layout,
                 float verticalScale, const OutputMarks& marks = OutputMarks{},
                 const NadirSetting& nadir = NadirSetting{});

// The cuts of each camera's pass (render/gl_engine.h).
inline PassCuts& passCuts(GlEngine& gl) { return gl.cuts; }

// Inner steps, exposed for the tests of their geometry.
void renderCamera(const GlEngine& gl, const CameraRecord& camera, uint32_t output, uint32_t luma,
                  uint32_t chroma, int32_t layout, float verticalScale);
void renderView(const GlEngine& gl, const CameraRecord& camera, int view, float verticalScale);
void drawBlendRun(const CameraRecord& camera, double anchor, double length,
                  const std::unique_ptr<ShaderProgram>* programs, int sign, float verticalScale);
void drawSoloStrip(const GlEngine& gl, const CameraRecord& camera, double from, double to,
                   float verticalScale);

}  // namespace vellara
