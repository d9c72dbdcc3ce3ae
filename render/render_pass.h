// One output frame: every camera through its lookup texture into the intermediate picture,
// strips of it blended into the output at their longitudes, then the logo grid.
#pragma once

#include <cstdint>
#include <memory>

#include "render/nadir_patch.h"
#include "rig/output_marks.h"

namespace vellara {

struct CameraRecord;
class ShaderProgram;

// `textures`: luma of cameras 0..n-1, chroma 0..n-1, then the output texture (n the rig's
// camera count). Draws nothing before the engine is ready or for a null array; a rig that
// is not prepared is never drawn (the output is cleared and gets the logo only). The marks
// and the nadir patch are the session's publishing settings; by default both marks and no patch.
void renderFrame(const uint32_t* textures, int32_t layout, float verticalScale,
                 const OutputMarks& marks = OutputMarks{}, const NadirSetting& nadir = NadirSetting{});

// Each camera's pass is cut to what its strips can read: the columns their angles reach
// (a scissor) and the mipmap levels they can select (the chain's top level). Switched off,
// the pass draws the whole intermediate texture and regenerates its whole chain, the
// reference that the cut passes must match pixel for pixel. Both on unless changed.
struct PassCuts {
    bool sampledColumnsOnly = true;
    bool neededLevelsOnly = true;
};
PassCuts& passCuts();

// Inner steps, exposed for the tests of their geometry.
void renderCamera(const CameraRecord& camera, uint32_t output, uint32_t luma, uint32_t chroma,
                  int32_t layout, float verticalScale);
void renderView(const CameraRecord& camera, int view, float verticalScale);
void drawBlendRun(const CameraRecord& camera, double anchor, double length,
                  const std::unique_ptr<ShaderProgram>* programs, int sign, float verticalScale);
void drawSoloStrip(const CameraRecord& camera, double from, double to, float verticalScale);

}  // namespace vellara
