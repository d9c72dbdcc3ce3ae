// Camera pictures for the CPU renderer's suites: synthetic fisheye frames of the scene (or of
// markers, or of one colour) as I420 and NV12 pictures in memory, the same frames as GL
// plane textures, and the rig's project file. No test framework here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/VellaraEngine.h"
#include "api/picture_view_of.h"
#include "synth/fisheye_rig.h"
#include "synth/picture.h"
#include "tests/render/nv12_frames.h"

namespace vellara::testing {

// One camera picture, owning its bytes; `picture()` views them (I420 or NV12) at a row
// stride of the owner's choosing, with `pad` spare bytes at every row's end.
struct CameraPicture {
    int width = 0, height = 0;
    std::vector<uint8_t> y, u, v;  // tight planes
    std::vector<uint8_t> storage;  // the laid-out copy behind picture()
    VellaraPicture picture(int32_t format = VELLARA_PICTURE_I420, int pad = 0);
    Nv12Frame nv12() const;
};
CameraPicture cameraPicture(const synth::YuvPicture& yuv);
CameraPicture flatPicture(int width, int height, uint8_t y, uint8_t u, uint8_t v);

// An output picture owning its bytes: I420 planes (y, u, v, tight) or one RGBA plane, seen
// as the exports see it (`picture`) and as the renderer does (`view`).
struct OutputFrame {
    OutputFrame(int width, int height, int32_t format = VELLARA_PICTURE_I420);
    OutputFrame(const OutputFrame&) = delete;  // `picture` points into the planes
    bool operator==(const OutputFrame& o) const { return y == o.y && u == o.u && v == o.v && rgba == o.rgba; }
    int width, height;
    std::vector<uint8_t> y, u, v, rgba;
    VellaraPicture picture{};
    PictureView view{};
};

// The renderer's views of pictures as the exports take them.
std::vector<PictureView> viewsOf(const std::vector<VellaraPicture>& pictures);

// The rig's frames of the synthetic scene, camera by camera in project order.
std::vector<CameraPicture> sceneFrames(const synth::FisheyeRig& rig);
// Frames of dark grey with a bright square of `side` pixels wherever a camera sees one of
// the directions (azimuth, elevation in radians), away from its image's edge.
struct Direction {
    double azimuth, elevation;
};
std::vector<CameraPicture> markerFrames(const synth::FisheyeRig& rig, const std::vector<Direction>& marks,
                                        int side = 5);

// Writes the rig's .pto (without video names) as `name` in the temp directory; returns its path.
std::string writeRigProject(const synth::FisheyeRig& rig, const std::string& name);

}  // namespace vellara::testing
