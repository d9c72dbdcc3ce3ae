// Angular cameras for the engine's suites and benchmarks: synthetic NV12 frames, rigs
// prepared by hand, rendering a frame and reading the output back. No test framework here.
//
// An angular camera's image is its own intermediate picture: its lookup texture maps the
// intermediate texel (u, v) to the image point (u, 1 - v), so image column x shows the
// camera-relative angle ((x + 0.5) / width - 0.5) * coverage and image row 0 the highest
// elevation. That lets a caller place a known picture at a known direction.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "gl/gl_handles.h"
#include "tests/render/logo_area.h"
#include "tests/render/nv12_frames.h"
#include "render/strip_math.h"
#include "rig/camera_record.h"

namespace vellara::testing {

// The camera's spans for one view: blended with the previous camera from seamStart - ov to
// seamStart + ov, alone between, blended with the next from seamEnd - ov to seamEnd + ov.
void setSpans(CameraRecord& c, int view, double seamStart, double seamEnd, double ov);
// Drawn alone from `from` to `to` in this view, with no blend runs.
void setSoloSpan(CameraRecord& c, int view, double from, double to);

struct RingLayout {
    int count;
    double coverage;
    double minElevation, maxElevation;
    double overlap;     // half-width of each blend zone
    double firstYaw;    // yaw of camera 0; the others follow at 2 pi / count
    int frameWidth, frameHeight;
};

// Installs in testRig(), with testEngine()'s lookup textures, a prepared rig of angular
// cameras spaced evenly, seams halfway between neighbours, the same spans in every view.
void installRing(const RingLayout& ring);
// Installs a prepared rig of the given records' geometry: `setUp` fills camera i.
void installPreparedRig(int count, const std::function<void(CameraRecord&, int)>& setUp);



// Renders the test rig (testRig()) with per-camera frames into a fresh width x height output
// texture and reads it back (bottom row first).
std::vector<uint8_t> renderRig(const std::vector<Nv12Frame>& frames, int width, int height,
                               int32_t layout, float verticalScale);

}  // namespace vellara::testing
