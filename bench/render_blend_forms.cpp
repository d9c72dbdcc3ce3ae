// The blend-form experiment: the single-weight and the per-band blend measured side by side
// on two rigs of angular cameras, in one run.
//   (a) cameras that differ in brightness: seam visibility = mean |horizontal luma step| in a
//       narrow band around each seam / the same away from the blend zones (1.0 = invisible);
//   (b) identical cameras over a high-contrast texture: largest and mean per-pixel difference
//       in the blend zones from what one camera alone shows there (in 1/255 steps).
#include <GL/glew.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "host/headless_gl.h"
#include "render/engine.h"
#include "rig/rig_store.h"
#include "tests/render/angular_rig.h"
#include "tests/render/test_engine.h"

namespace {

using vellara::pi;
using vellara::testing::Nv12Frame;

constexpr int kW = 2048, kH = 256;
constexpr int kCameras = 4, kImageW = 2048, kImageH = 128;
constexpr double kCoverage = 3.14159265358979323846, kOverlap = 0.4;

// Camera i's image columns on one global grid of 4096 columns over 2 pi.
std::vector<Nv12Frame> ringFrames(double (*scene)(int, int), const double gains[kCameras]) {
    std::vector<Nv12Frame> frames;
    for (int i = 0; i < kCameras; ++i) {
        const int first = i * (4096 / kCameras) - kImageW / 2;
        frames.push_back(vellara::testing::paintedFrame(
            kImageW, kImageH,
            [&](int x, int y) {
                const double s = scene(((first + x) % 4096 + 4096) % 4096, y);  // 0..1
                return static_cast<uint8_t>(std::lround(16 + 219 * gains[i] * s));
            },
            [](int, int) { return std::make_pair<uint8_t, uint8_t>(128, 128); }));
    }
    return frames;
}

double contrastScene(int column, int row) {
    return 0.5 + 0.5 * std::sin(2 * pi * column / 32.0) * std::sin(2 * pi * row / 16.0);
}
double texturedScene(int column, int row) {
    return 0.5 + 0.2 * std::sin(2 * pi * column / 24.0) + 0.15 * std::sin(2 * pi * (column + 2 * row) / 9.0);
}

double longitudeOf(int x) { return ((x + 0.5) / kW) * 2 * pi - pi; }
// Distance to the nearest seam; the seams lie halfway between the cameras at 0, pi/2, ...
double seamDistance(double L) {
    const double d = std::fmod(std::fabs(L) + pi / 4, pi / 2);
    return std::fabs(d - pi / 4) < 1e-12 ? 0 : std::min(d, pi / 2 - d);
}

void installRing(double overlap = kOverlap) {
    vellara::testing::installRing({kCameras, kCoverage, -1.0, 1.0, overlap, 0.0, kImageW, kImageH});
}

double luma(const uint8_t* p) { return (p[0] + p[1] + p[2]) / 3.0; }

double seamVisibility(const std::vector<uint8_t>& rgba) {
    double nearSum = 0, farSum = 0;
    long nearCount = 0, farCount = 0;
    const double pixel = 2 * pi / kW;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x + 1 < kW; ++x) {
            if (vellara::testing::nearLogo(x, y, 0, kW, kH, 1.0f) ||
                vellara::testing::nearLogo(x + 1, y, 0, kW, kH, 1.0f))
                continue;
            const double step = std::fabs(luma(vellara::testing::pixel(rgba, kW, x + 1, y)) -
                                          luma(vellara::testing::pixel(rgba, kW, x, y)));
            const double d = seamDistance(longitudeOf(x) + pixel / 2);
            if (d < 4 * pixel) { nearSum += step; ++nearCount; }
            else if (d > kOverlap + 0.05) { farSum += step; ++farCount; }
        }
    }
    return (nearSum / nearCount) / (farSum / farCount);
}

struct Reconstruction { int worst; double mean; };

Reconstruction reconstruction(const std::vector<uint8_t>& blended, const std::vector<uint8_t>& alone) {
    Reconstruction r{0, 0};
    long count = 0;
    for (int x = 0; x < kW; ++x) {
        if (std::fabs(std::fabs(longitudeOf(x)) - pi / 4) >= kOverlap - 0.01) continue;
        for (int y = 0; y < kH; ++y) {
            const uint8_t* a = vellara::testing::pixel(alone, kW, x, y);
            if (a[3] != 255 || vellara::testing::nearLogo(x, y, 0, kW, kH, 1.0f)) continue;
            const uint8_t* b = vellara::testing::pixel(blended, kW, x, y);
            for (int ch = 0; ch < 3; ++ch) {
                const int e = std::abs(a[ch] - b[ch]);
                r.worst = std::max(r.worst, e);
                r.mean += e;
                ++count;
            }
        }
    }
    r.mean /= count;
    return r;
}

std::vector<uint8_t> cameraZeroAlone(const Nv12Frame& frame) {
    vellara::testing::installPreparedRig(1, [](vellara::CameraRecord& c, int) {
        c.yaw = 0.0;
        c.width = kImageW;
        c.height = kImageH;
        c.coverage = kCoverage;
        c.minElevation = -1.0;
        c.maxElevation = 1.0;
        for (int k = 0; k < vellara::kViewCount; ++k)
            vellara::testing::setSoloSpan(c, k, -kCoverage / 2, kCoverage / 2);
    });
    return vellara::testing::renderRig({frame}, kW, kH, 0, 1.0f);
}

}  // namespace

int main() {
    std::string error;
    auto context = vellara::HeadlessGlContext::create(&error);
    if (!context) {
        std::fprintf(stderr, "no GL context: %s\n", error.c_str());
        return 1;
    }
    glewInit();  // answers 4 without a display, after loading every entry point

    const double equal[kCameras] = {1, 1, 1, 1};
    const double uneven[kCameras] = {1.0, 0.8, 1.0, 0.8};
    const auto exposureFrames = ringFrames(texturedScene, uneven);
    const auto identicalFrames = ringFrames(contrastScene, equal);

    std::printf("%-14s %22s %22s %18s\n", "form", "(a) seam visibility", "(b) worst |diff|/255",
                "(b) mean |diff|");
    for (auto form : {vellara::BlendForm::SingleWeight, vellara::BlendForm::PerBand}) {
        vellara::setBlendForm(vellara::testEngine(), form);
        vellara::engineInit(vellara::testEngine(), vellara::testRig());
        installRing();
        const double visibility = seamVisibility(vellara::testing::renderRig(exposureFrames, kW, kH, 0, 1.0f));
        installRing();
        const auto blended = vellara::testing::renderRig(identicalFrames, kW, kH, 0, 1.0f);
        const Reconstruction r = reconstruction(blended, cameraZeroAlone(identicalFrames[0]));
        std::printf("%-14s %22.3f %22d %18.3f\n",
                    form == vellara::BlendForm::PerBand ? "per band" : "single weight", visibility,
                    r.worst, r.mean);
        vellara::engineClean(vellara::testEngine(), vellara::testRig());
    }
    // What the seam figure reads for a visible seam: the same cameras cut with no blend zone.
    vellara::setBlendForm(vellara::testEngine(), vellara::BlendForm::SingleWeight);
    vellara::engineInit(vellara::testEngine(), vellara::testRig());
    installRing(1e-4);
    std::printf("%-14s %22.3f\n", "hard cut", seamVisibility(vellara::testing::renderRig(exposureFrames, kW, kH, 0, 1.0f)));
    vellara::engineClean(vellara::testEngine(), vellara::testRig());
    return 0;
}
