// The CPU renderer against eng_render on the same frames of synthetic fisheye rigs loaded
// from .pto files: every layout and vertical scale, markers at known directions on the same
// pixels, flat colour flat across every seam, smooth scenes close.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "render/cpu/cpu_renderer.h"
#include "render/cpu/logo_marks.h"
#include "render/engine.h"
#include "render/remap_texture.h"
#include "render/strip_math.h"
#include "rig/camera_record.h"
#include "rig/rig_load.h"
#include "rig/rig_store.h"
#include "synth/scene.h"
#include "tests/render/cpu_frames.h"
#include "tests/render/render_fixture.h"
#include "tests/render/test_engine.h"

namespace vellara {
namespace {

using testing::CameraPicture;
using testing::EngineTest;

std::vector<uint8_t> cpuFrame(cpu::CpuRenderer& r, std::vector<CameraPicture>& frames, int w, int h,
                              int32_t layout, float vs) {
    EXPECT_EQ(r.prepare(testRig().cameras, testRig().cameraCount, rigPrepared(testRig()), {w, h, layout, vs}, OutputMarks{}, NadirSetting{}), 0);
    std::vector<VellaraPicture> inputs;
    for (auto& f : frames) inputs.push_back(f.picture());
    testing::OutputFrame out(w, h, VELLARA_PICTURE_RGBA);
    EXPECT_TRUE(r.render(testing::viewsOf(inputs).data(), &out.view, CameraGains{}));
    return out.rgba;
}

// The luma plane of the CPU renderer's I420 output (row 0 first, as GL's read-back).
std::vector<uint8_t> cpuLumaPlane(cpu::CpuRenderer& r, std::vector<CameraPicture>& frames, int w, int h) {
    std::vector<VellaraPicture> inputs;
    for (auto& f : frames) inputs.push_back(f.picture());
    testing::OutputFrame out(w, h);
    EXPECT_TRUE(r.render(testing::viewsOf(inputs).data(), &out.view, CameraGains{}));
    return out.y;
}

std::vector<uint8_t> glFrame(std::vector<CameraPicture>& frames, int w, int h, int32_t layout, float vs) {
    std::vector<testing::Nv12Frame> nv12;
    for (auto& f : frames) nv12.push_back(f.nv12());
    return testing::renderRig(nv12, w, h, layout, vs);
}

double psnrOf(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (i % 4 == 3) continue;
        const double d = double(a[i]) - b[i];
        sum += d * d;
        ++n;
    }
    return sum == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / (sum / n));
}

struct RigCase {
    const char* name;
    synth::FisheyeRig rig;
};

std::vector<RigCase> rigCases() {
    std::vector<RigCase> out;
    synth::FisheyeRig ring;  // four 200-degree lenses, the synthetic rig's own polynomial
    ring.cameras = 4;
    ring.size = 256;
    ring.supersample = 1;
    out.push_back({"four 200-degree fisheyes", ring});
    synth::FisheyeRig tilted;  // five narrower lenses, tilted, rolled and off centre
    tilted.cameras = 5;
    tilted.size = 240;
    tilted.hfov = 160;
    tilted.a = 0.01;
    tilted.b = -0.02;
    tilted.c = 0.0;
    tilted.shiftX = 3;
    tilted.shiftY = -2;
    tilted.yaw = {-150, -75, 5, 70, 140};
    tilted.pitch = {4, -3, 6, 0, -5};
    tilted.roll = {2, -1, 0, 3, -2};
    tilted.supersample = 1;
    out.push_back({"five tilted 160-degree fisheyes", tilted});
    return out;
}

struct ViewCase {
    int32_t layout;
    float verticalScale;
};
constexpr ViewCase kViews[] = {{0, 1}, {0, -1}, {0, -0.5f}, {1, 1}, {1, -1}, {1, -0.5f},
                               {2, 1}, {2, -1}, {2, -0.5f}, {3, 1}, {3, -1}, {3, -0.5f},
                               {4, 1}, {4, -1}, {4, -0.5f}};

// Where a direction lands in an output of the layout, as eng_render places it: longitude
// across each viewport, elevation times -2 vs / pi in its normalised y (bottom row 0).
struct Landing {
    double x, y;
};
std::vector<Landing> landings(const testing::Direction& d, int32_t layout, int w, int h, float vs) {
    std::vector<Landing> out;
    const LayoutViews views = layoutViews(layout, w, h, vs);
    for (int i = 0; i < views.count; ++i) {
        const Viewport& v = views.views[i].viewport;
        const double yn = -2.0 * vs * d.elevation / 3.14159265358979;
        if (std::fabs(yn) >= 0.95) continue;
        out.push_back({v.x + (d.azimuth / 3.14159265358979 + 1) / 2 * v.width, v.y + (yn + 1) / 2 * v.height});
    }
    return out;
}

// Centroid of the bright pixels within `radius` of (x, y); false when there are none.
bool brightCentroid(const std::vector<uint8_t>& rgba, int w, int h, Landing at, int radius, Landing& c) {
    double sx = 0, sy = 0, sw = 0;
    for (int y = int(at.y) - radius; y <= int(at.y) + radius; ++y) {
        for (int x = int(at.x) - radius; x <= int(at.x) + radius; ++x) {
            if (x < 0 || y < 0 || x >= w || y >= h) continue;
            const uint8_t* p = testing::pixel(rgba, w, x, y);
            const double level = (p[0] + p[1] + p[2]) / 3.0 - 40;  // dark grey is about 28
            if (level <= 0) continue;
            sx += level * (x + 0.5);
            sy += level * (y + 0.5);
            sw += level;
        }
    }
    if (sw == 0) return false;
    c = {sx / sw, sy / sw};
    return true;
}

// Smooth scenes: the two differ only in how they resample. eng_render resamples twice (the
// lookup texture into a 2048 x 2048 angular picture, then trilinear mipmaps of it), which
// blurs; the CPU samples each camera frame once. The rest is chroma, which the RGBA output
// takes at half resolution, and the rounding of each GL strip to 8 bits before it is added.
TEST_F(EngineTest, CpuFramesMatchGlFramesOnFisheyeRigs) {
    constexpr int kW = 512, kH = 256;
    cpu::CpuRenderer renderer;
    for (const RigCase& rc : rigCases()) {
        SCOPED_TRACE(rc.name);
        const std::string path = testing::writeRigProject(rc.rig, "cpu_vs_gl.pto");
        ASSERT_LE(loadRigWithTextures(testEngine(), testRig(), path.c_str(), rc.rig.cameras, nullptr), 1);
        auto scene = testing::sceneFrames(rc.rig);
        std::vector<CameraPicture> flat(static_cast<std::size_t>(rc.rig.cameras),
                                        testing::flatPicture(rc.rig.size, rc.rig.size, 120, 100, 150));
        std::vector<testing::Direction> marks;
        for (double el : {-0.7, -0.2, 0.15, 0.6})
            for (int k = 0; k < 9; ++k) marks.push_back({-2.8 + k * 0.7 + el * 0.2, el});  // clear of ±pi
        auto markers = testing::markerFrames(rc.rig, marks);
        const int flatRgb[3] = {156, 114, 65};  // Y 120, U 100, V 150 through the camera program
        for (const ViewCase& vc : kViews) {
            SCOPED_TRACE(::testing::Message() << "layout " << vc.layout << ", vertical scale " << vc.verticalScale);
            const auto glScene = glFrame(scene, kW, kH, vc.layout, vc.verticalScale);
            const auto cpuScene = cpuFrame(renderer, scene, kW, kH, vc.layout, vc.verticalScale);
            const double p = psnrOf(glScene, cpuScene);
            EXPECT_GT(p, 27.0);  // measured 28.6 to 36.4 dB over these cases

            const auto glFlat = glFrame(flat, kW, kH, vc.layout, vc.verticalScale);
            const auto cpuFlat = cpuFrame(renderer, flat, kW, kH, vc.layout, vc.verticalScale);
            // Flat cameras: the same colour across every seam, wherever GL's picture is flat
            // around a pixel; and everywhere (the logo, the rim where a 160-degree rig leaves
            // the poles uncovered) the same luma, GL's taken back from its RGB. RGB alone cannot
            // agree there: the RGBA output takes chroma at half resolution.
            auto flatAround = [&](int x, int y) {
                // The RGBA output's chroma reaches a chroma sample beyond the pixel's own.
                for (int dy = -3; dy <= 3; ++dy)
                    for (int dx = -3; dx <= 3; ++dx) {
                        const int xx = std::clamp(x + dx, 0, kW - 1), yy = std::clamp(y + dy, 0, kH - 1);
                        const uint8_t* g = testing::pixel(glFlat, kW, xx, yy);
                        if (testing::nearLogo(xx, yy, vc.layout, kW, kH, vc.verticalScale, 1)) return false;
                        for (int ch = 0; ch < 3; ++ch)
                            if (std::abs(g[ch] - flatRgb[ch]) > 1) return false;
                    }
                return true;
            };
            const std::vector<uint8_t> cpuLuma = cpuLumaPlane(renderer, flat, kW, kH);
            int worst = 0, flatPixels = 0;
            double worstLuma = 0;
            for (int y = 0; y < kH; ++y) {
                for (int x = 0; x < kW; ++x) {
                    const uint8_t* g = testing::pixel(glFlat, kW, x, y);
                    const uint8_t* c = testing::pixel(cpuFlat, kW, x, y);
                    if (flatAround(x, y)) {
                        ++flatPixels;
                        for (int ch = 0; ch < 3; ++ch) worst = std::max(worst, std::abs(g[ch] - c[ch]));
                    }
                    double yy, uu, vv;
                    cpu::rgbToLimitedYuv(g[0] / 255.0, g[1] / 255.0, g[2] / 255.0, yy, uu, vv);
                    worstLuma = std::max(worstLuma, std::fabs(yy - cpuLuma[std::size_t(y) * kW + x]));
                }
            }
            EXPECT_GT(flatPixels, kW * kH / 4);
            EXPECT_LE(worst, 1);
            EXPECT_LE(worstLuma, 1.5);


            const auto glMarks = glFrame(markers, kW, kH, vc.layout, vc.verticalScale);
            const auto cpuMarks = cpuFrame(renderer, markers, kW, kH, vc.layout, vc.verticalScale);
            int found = 0;
            double worstShift = 0, worstPlace = 0;
            for (const auto& d : marks) {
                for (const Landing& at : landings(d, vc.layout, kW, kH, vc.verticalScale)) {
                    if (testing::nearLogo(int(at.x), int(at.y), vc.layout, kW, kH, vc.verticalScale, 8)) continue;
                    Landing g, c;
                    const bool inGl = brightCentroid(glMarks, kW, kH, at, 6, g);
                    const bool inCpu = brightCentroid(cpuMarks, kW, kH, at, 6, c);
                    EXPECT_EQ(inGl, inCpu) << at.x << ", " << at.y;
                    if (!inGl || !inCpu) continue;
                    ++found;
                    worstShift = std::max({worstShift, std::fabs(g.x - c.x), std::fabs(g.y - c.y)});
                    worstPlace = std::max({worstPlace, std::fabs(at.x - c.x), std::fabs(at.y - c.y)});
                }
            }
            EXPECT_GE(found, 12);
            EXPECT_LE(worstShift, 1.0);
            EXPECT_LE(worstPlace, 1.5);
        }
        releaseRig(testRig());
    }
}

// Camera frames of a known panorama, projected by FFmpeg's v360 filter (an independent
// projection: equidistant fisheyes, as an undistorted full-frame lens of the project is).
std::vector<CameraPicture> v360Frames(const synth::RgbImage& truth, const synth::FisheyeRig& rig,
                                      const std::string& dir) {
    std::vector<CameraPicture> out;
    const std::string source = dir + "/truth.rgb";
    {
        std::ofstream f(source, std::ios::binary | std::ios::trunc);
        for (const synth::Rgb& c : truth.pixels) {
            const uint8_t rgb[3] = {static_cast<uint8_t>(std::lround(std::clamp(c.r, 0.0f, 1.0f) * 255)),
                                    static_cast<uint8_t>(std::lround(std::clamp(c.g, 0.0f, 1.0f) * 255)),
                                    static_cast<uint8_t>(std::lround(std::clamp(c.b, 0.0f, 1.0f) * 255))};
            f.write(reinterpret_cast<const char*>(rgb), 3);
        }
    }
    for (int i = 0; i < rig.cameras; ++i) {
        const synth::FisheyeCamera cam = synth::rigCamera(rig, i);
        const double fov = rig.hfov;
        const std::string frame = dir + "/camera" + std::to_string(i) + ".yuv";
        const std::string command =
            "ffmpeg -loglevel error -y -f rawvideo -pix_fmt rgb24 -s " + std::to_string(truth.width) + "x" +
            std::to_string(truth.height) + " -i " + source +
            " -vf v360=input=equirect:output=fisheye:h_fov=" + std::to_string(fov) +
            ":v_fov=" + std::to_string(fov) + ":yaw=" + std::to_string(cam.yaw) + ":w=" +
            std::to_string(rig.size) + ":h=" + std::to_string(rig.size) +
            ":interp=lanczos -pix_fmt yuv420p -f rawvideo " + frame;
        if (std::system(command.c_str()) != 0) {
            ADD_FAILURE() << "ffmpeg failed: " << command;
            return {};
        }
        std::ifstream f(frame, std::ios::binary);
        CameraPicture p = testing::flatPicture(rig.size, rig.size, 16, 128, 128);
        f.read(reinterpret_cast<char*>(p.y.data()), static_cast<std::streamsize>(p.y.size()));
        f.read(reinterpret_cast<char*>(p.u.data()), static_cast<std::streamsize>(p.u.size()));
        f.read(reinterpret_cast<char*>(p.v.data()), static_cast<std::streamsize>(p.v.size()));
        EXPECT_TRUE(f.good()) << frame;
        out.push_back(std::move(p));
    }
    return out;
}

// A frame as the encoder takes it: 4:2:0 planes, chroma the mean of each 2 x 2 block.
synth::YuvPicture encoderPlanes(const synth::RgbImage& rgb) {
    synth::YuvPicture yuv(rgb.width, rgb.height, 1, 1);
    synth::rgbToPlanes(rgb, yuv.planes());
    return yuv;
}
synth::RgbImage rgbOf(const std::vector<uint8_t>& rgba, int w, int h) {
    synth::RgbImage img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = testing::pixel(rgba, w, x, y);
            img.at(x, y) = {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f};
        }
    return img;
}

// PSNR of 4:2:0 planes against the truth's, away from the logo and the lookup's zero bands
// (both renderers draw those marks alike).
template <class Planes>
double truthPsnr(const Planes& frame, const synth::YuvPicture& truth) {
    const int w = truth.width, h = truth.height;
    double sum = 0;
    std::size_t n = 0;
    auto skipped = [&](int x, int y) {
        const double e = std::fabs(synth::equirectElevation(y, h)) * 180 / synth::kPi;
        return (e > 61 && e < 74) || testing::nearLogo(x, y, 0, w, h, 1.0f, 3);
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (skipped(x, y)) continue;
            const double d = double(frame.y[std::size_t(y) * w + x]) - truth.y[std::size_t(y) * w + x];
            sum += d * d;
            ++n;
            if (x % 2 || y % 2) continue;
            const std::size_t c = std::size_t(y / 2) * (w / 2) + x / 2;
            const double du = double(frame.u[c]) - truth.u[c], dv = double(frame.v[c]) - truth.v[c];
            sum += du * du + dv * dv;
            n += 2;
        }
    return 10 * std::log10(255.0 * 255.0 / (sum / n));
}

// A panorama of known content, projected into the cameras' frames by another program and
// stitched back both ways, compared as the encoder takes them (4:2:0): the CPU frame,
// sampled once straight from each camera, is closer to the truth than eng_render's, which
// resamples through its angular picture and mipmaps. Measured: GL 49.9 dB, CPU 50.5 dB
// bilinear and 51.3 dB bicubic. The rest is shared by both: the 4:2:0 frames of the
// cameras and v360's own resampling.
TEST_F(EngineTest, CpuFrameIsCloserToAKnownPanoramaThanTheGlFrame) {
    synth::FisheyeRig rig;
    rig.cameras = 4;
    rig.size = 384;
    rig.a = rig.b = rig.c = 0;  // v360's fisheye is equidistant
    const std::string path = testing::writeRigProject(rig, "cpu_truth.pto");
    ASSERT_LE(loadRigWithTextures(testEngine(), testRig(), path.c_str(), rig.cameras, nullptr), 1);
    const synth::Scene scene(rig.scene);
    const synth::RgbImage source = synth::renderEquirect(scene, 4096, 2048);
    auto frames = v360Frames(source, rig, ::testing::TempDir());
    ASSERT_EQ(static_cast<int>(frames.size()), rig.cameras);
    constexpr int kW = 1024, kH = 512;
    const synth::YuvPicture truth = encoderPlanes(synth::renderEquirect(scene, kW, kH));
    const double glPsnr = truthPsnr(encoderPlanes(rgbOf(glFrame(frames, kW, kH, 0, 1.0f), kW, kH)), truth);
    cpu::CpuRenderer renderer;
    for (int filter : {0, 1}) {
        SCOPED_TRACE(filter == 0 ? "bilinear" : "bicubic");
        renderer.setFilter(filter);
        ASSERT_EQ(renderer.prepare(testRig().cameras, testRig().cameraCount, rigPrepared(testRig()), {kW, kH, 0, 1.0f}, OutputMarks{}, NadirSetting{}),
                  0);
        std::vector<VellaraPicture> inputs;
        for (auto& f : frames) inputs.push_back(f.picture());
        testing::OutputFrame out(kW, kH);
        ASSERT_TRUE(renderer.render(testing::viewsOf(inputs).data(), &out.view, CameraGains{}));
        const double cpuPsnr = truthPsnr(out, truth);
        EXPECT_GT(cpuPsnr, glPsnr);
    }
}

// Three angular cameras whose strips overlap three deep, each a flat picture of its own
// level: samples of three contributions and every partial weight as GL adds them. Their
// lookup textures have no zero bands, so neither does the CPU's map.
TEST_F(EngineTest, CpuFramesMatchGlWhereThreeCamerasOverlap) {
    constexpr int kW = 480, kH = 240;
    constexpr double kCoverage = 2.0, kMinEl = -1.2, kMaxEl = 1.2;
    testing::installPreparedRig(3, [](CameraRecord& c, int i) {
        c.yaw = 0.3 * i - 0.3;
        c.width = c.height = 64;
        c.coverage = kCoverage;
        c.minElevation = kMinEl;
        c.maxElevation = kMaxEl;
        for (int k = 0; k < kViewCount; ++k) {
            c.fadeInStart[k] = -0.9;
            c.seamStart[k] = -0.5;
            c.soloStart[k] = -0.1;
            c.soloEnd[k] = 0.1;
            c.seamEnd[k] = 0.5;
            c.fadeOutEnd[k] = 0.9;
        }
    });
    std::vector<cpu::MapCamera> angular;
    for (int i = 0; i < 3; ++i) {
        cpu::MapCamera m = cpu::mapCameraOf(testRig().cameras[i]);
        m.project = [](double alpha, double elevation, double& u, double& v) {
            u = alpha / kCoverage + 0.5;
            v = 1 - (elevation - kMinEl) / (kMaxEl - kMinEl);
        };
        angular.push_back(std::move(m));
    }
    std::vector<CameraPicture> frames;
    for (int i = 0; i < 3; ++i)
        frames.push_back(testing::flatPicture(64, 64, static_cast<uint8_t>(40 + 25 * i),
                                              static_cast<uint8_t>(120 + 6 * i), static_cast<uint8_t>(136 - 6 * i)));
    const auto gl = glFrame(frames, kW, kH, 0, 1.0f);

    cpu::CpuRenderer renderer;
    const OutputMarks noBands{true, false};
    ASSERT_EQ(renderer.prepare(angular, true, {kW, kH, 0, 1.0f}, noBands, NadirSetting{}), 0);
    int many = 0;
    for (const cpu::MapBand& b : renderer.maps()->bands)
        for (const cpu::Run& r : b.luma.runs) many += r.kind == cpu::RunKind::Many;
    EXPECT_GT(many, kH);  // three deep on every covered row
    const std::vector<uint8_t> luma = cpuLumaPlane(renderer, frames, kW, kH);
    double worst = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            if (testing::nearLogo(x, y, 0, kW, kH, 1.0f, 2)) continue;
            const uint8_t* g = testing::pixel(gl, kW, x, y);
            double yy, uu, vv;
            cpu::rgbToLimitedYuv(g[0] / 255.0, g[1] / 255.0, g[2] / 255.0, yy, uu, vv);
            worst = std::max(worst, std::fabs(yy - luma[std::size_t(y) * kW + x]));
        }
    EXPECT_LE(worst, 1.5);
}

}  // namespace
}  // namespace vellara
