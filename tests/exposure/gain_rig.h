// A synthetic rig whose cameras see the scene through planted gains of linear light: each
// camera's picture as I420 in memory, and its project file, for the gain and render suites.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "api/VellaraEngine.h"
#include "synth/fisheye_rig.h"

namespace vellara::testing {

struct ChannelGains {
    double r = 1, g = 1, b = 1;
};

// The scene's colours are taken as R'G'B'; a camera's gain multiplies their linear light.
synth::RgbImage withGains(const synth::RgbImage& image, const ChannelGains& gains);

struct GainRigPictures {
    std::vector<synth::YuvPicture> yuv;
    std::vector<VellaraPicture> pictures;  // views of yuv, camera after camera
};

// Camera i of `rig` rendered, multiplied by gains[i] (none: 1) and written as I420.
GainRigPictures renderGainRig(const synth::FisheyeRig& rig, const std::vector<ChannelGains>& gains);

// PSNR of an upright equirectangular RGBA picture (width x height, row 0 the zenith) against
// the rig's scene, over the pixels the rig covers in the rows whose elevation lies within the
// 63-72 degree bands, a degree clear of their limits.
double bandPsnr(const synth::FisheyeRig& rig, const std::vector<uint8_t>& rgba, int width, int height);

// Writes the rig's project (dir/rig.pto) and camera i's H.264 video (dir/cam<i>.mp4, the
// rig's size, rate and length), whose frame k shows the scene through gains(i, k). Empty on
// success, else why not.
using PlantedGains = std::function<ChannelGains(int camera, int64_t frame)>;
std::string writeGainRigFiles(const synth::FisheyeRig& rig, const std::string& dir,
                              const PlantedGains& gains, synth::RigFiles& files);

// Writes the rig's project into a directory of the running test's own; returns its path.
std::string writeRigProject(const synth::FisheyeRig& rig);

}  // namespace vellara::testing
