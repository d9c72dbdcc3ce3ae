// `vellara demo`: writes the built-in demo rig (synthetic fisheye cameras of a 360° scene,
// each recording sound from a different, known instant), stitches it with the audio
// synchronisation, writes a preview, and reports how far the recovered offsets are from the
// planted ones.
#pragma once

#include <cstdint>
#include <string>

namespace vellara::host {

constexpr int32_t kDemoMinCameras = 3;
constexpr int32_t kDemoMaxCameras = 12;
constexpr int32_t kDemoMinSize = 128;
constexpr int32_t kDemoMaxSize = 2048;
constexpr double kDemoMinSeconds = 2;
constexpr double kDemoMaxSeconds = 60;

struct DemoRequest {
    std::string outputDir = "vellara-demo";
    int32_t cameras = 6;
    int32_t cameraSize = 640;
    double seconds = 4;
};

int runDemo(const DemoRequest& request);

}  // namespace vellara::host
