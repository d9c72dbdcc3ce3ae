// The frame render pass on hand-prepared rigs of angular cameras: blend weights that add up
// to one across every seam, markers at known directions landing at the right output pixel
// in every layout, the ±pi wrap, odd widths and layouts without strips.
#include "render/render_pass.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "render/engine.h"
#include "render/remap_texture.h"
#include "rig/rig_load.h"
#include "rig/rig_store.h"
#include "synth/fisheye_camera.h"
#include "tests/render/render_fixture.h"
#include "tests/render/test_engine.h"

namespace vellara {
namespace {

using testing::EngineTest;
using testing::Nv12Frame;

// BT.601 limited range, as the camera program converts, rounded to 8 bits.
std::array<int, 3> rgbOf(int y, int u, int v) {
    const double Y = 1.164 * (y / 255.0 - 0.062745098);
    const double U = u / 255.0 - 0.501960784, V = v / 255.0 - 0.501960784;
    auto to8 = [](double c) { return static_cast<int>(std::lround(std::clamp(c, 0.0, 1.0) * 255)); };
    return {to8(Y + 1.596 * V), to8(Y - 0.813 * V - 0.391 * U), to8(Y + 2.018 * U)};
}

// Flat cameras give a flat panorama across every seam, in every form and layout: the two
// neighbours' weights add up to one.
TEST_F(EngineTest, FlatCamerasGiveAFlatPanoramaAcrossEverySeam) {
    constexpr int kW = 512, kH = 256;
    struct Case { const char* name; BlendForm form; int32_t layout; int cameras; double yaw0; };
    const Case cases[] = {
        {"single weight, mono, 3 cameras", BlendForm::SingleWeight, 0, 3, 0.3},
        {"single weight, side by side, 4 cameras", BlendForm::SingleWeight, 1, 4, -2.0},
        {"single weight, over-under, 5 cameras", BlendForm::SingleWeight, 2, 5, 1.0},
        {"per band, mono, 3 cameras", BlendForm::PerBand, 0, 3, 0.3},
        {"per band, over-under, 4 cameras", BlendForm::PerBand, 2, 4, -2.0},
    };
    const auto expected = rgbOf(120, 100, 150);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setBlendForm(testEngine(), c.form);
        engineInit(testEngine(), testRig());
        const double spacing = 2 * pi / c.cameras;
        testing::installRing({c.cameras, spacing + 0.8, -pi / 2, pi / 2, 0.35, c.yaw0, 64, 64});
        const auto flat = testing::flatFrame(64, 64, 120, 100, 150);
        const auto rgba = render(std::vector<Nv12Frame>(c.cameras, flat), kW, kH, c.layout, 1.0f);
        int checked = 0, worst = 0;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                if (testing::nearLogo(x, y, c.layout, kW, kH, 1.0f)) continue;
                const uint8_t* p = testing::pixel(rgba, kW, x, y);
                for (int ch = 0; ch < 3; ++ch) worst = std::max(worst, std::abs(p[ch] - expected[ch]));
                worst = std::max(worst, std::abs(p[3] - 255));
                ++checked;
            }
        }
        EXPECT_GT(checked, kW * kH / 2);
        EXPECT_LE(worst, 1);
    }
    setBlendForm(testEngine(), BlendForm::SingleWeight);
}

// Marker tests: one camera whose views split its coverage, a red marker in its left half
// (views 0 and 1) and a blue one in its right half (views 0 and 2).
constexpr int kFrame = 256;
constexpr double kYaw = 0.5, kCoverage = 1.6, kMinEl = -1.2, kMaxEl = 1.2;
struct Marker { int x0, y0; bool red; };
constexpr Marker kRed{60, 40, true};    // 8 x 8 pixels from (x0, y0), image row 0 the top
constexpr Marker kBlue{180, 160, false};

double markerAngle(const Marker& m) { return ((m.x0 + 4.0) / kFrame - 0.5) * kCoverage; }
double markerElevation(const Marker& m) {
    return kMinEl + (1 - (m.y0 + 4.0) / kFrame) * (kMaxEl - kMinEl);
}

Nv12Frame markerFrame() {
    auto inside = [](const Marker& m, int x, int y) {
        return x >= m.x0 && x < m.x0 + 8 && y >= m.y0 && y < m.y0 + 8;
    };
    return testing::paintedFrame(
        kFrame, kFrame,
        [&](int x, int y) -> uint8_t { return inside(kRed, x, y) ? 81 : inside(kBlue, x, y) ? 41 : 16; },
        [&](int x, int y) -> std::pair<uint8_t, uint8_t> {
            if (inside(kRed, 2 * x, 2 * y)) return {90, 240};
            if (inside(kBlue, 2 * x, 2 * y)) return {240, 110};
            return {128, 128};
        });
}

void installMarkerCamera() {
    testing::installPreparedRig(1, [](CameraRecord& c, int) {
        c.yaw = kYaw;
        c.width = c.height = kFrame;
        c.coverage = kCoverage;
        c.minElevation = kMinEl;
        c.maxElevation = kMaxEl;
        testing::setSoloSpan(c, 0, -0.8, 0.8);
        testing::setSoloSpan(c, 1, -0.8, 0.0);
        testing::setSoloSpan(c, 2, 0.0, 0.8);
    });
}

struct Found { int count = 0; double x = 0, y = 0; };

// Centroid of the pixels of one marker colour inside a rectangle (bottom row 0).
Found findMarker(const std::vector<uint8_t>& rgba, int width, const Viewport& area, bool red) {
    Found f;
    double weight = 0;
    for (int y = area.y; y < area.y + area.height; ++y) {
        for (int x = area.x; x < area.x + area.width; ++x) {
            const uint8_t* p = testing::pixel(rgba, width, x, y);
            const int excess = red ? std::min(p[0] - p[1], p[0] - p[2]) : std::min(p[2] - p[0], p[2] - p[1]);
            if (excess < 60) continue;
            ++f.count;
            weight += excess;
            f.x += excess * (x + 0.5);
            f.y += excess * (y + 0.5);
        }
    }
    if (weight > 0) { f.x /= weight; f.y /= weight; }
    return f;
}

// Where a direction lands in a viewport: longitude across the width, elevation +pi/2 at
// the bottom for a scale of 1.
std::pair<double, double> expectedPixel(const Viewport& vp, double longitude, double elevation,
                                        float verticalScale) {
    return {vp.x + (longitude / pi + 1) / 2 * vp.width,
            vp.y + (-2 * verticalScale * elevation / pi + 1) / 2 * vp.height};
}

TEST_F(EngineTest, MarkersLandAtTheirDirectionInEveryLayoutsViews) {
    constexpr int kW = 1024, kH = 512;
    installMarkerCamera();
    const Nv12Frame frame = markerFrame();
    struct Case {
        const char* name;
        int32_t layout;
        float verticalScale;
        Viewport red, blue;  // viewport each marker must appear in (width 0: nowhere)
    };
    const Viewport full{0, 0, kW, kH}, none{0, 0, 0, 0};
    const Case cases[] = {
        {"mono", 0, 1.0f, full, full},
        {"mono turned", 0, -1.0f, full, full},
        {"side by side: view 1 left", 1, 1.0f, {0, 0, kW / 2, kH}, {kW / 2, 0, kW / 2, kH}},
        {"over-under: view 1 lower", 2, 1.0f, {0, 0, kW, kH / 2}, {0, kH / 2, kW, kH / 2}},
        // exactly -1 turns the picture and swaps the halves: view 1 upper
        {"over-under turned", 2, -1.0f, {0, kH / 2, kW, kH / 2}, {0, 0, kW, kH / 2}},
        {"over-under -0.5 keeps halves", 2, -0.5f, {0, 0, kW, kH / 2}, {0, kH / 2, kW, kH / 2}},
        {"view 1 alone", 3, 1.0f, full, none},
        {"view 2 alone", 4, 1.0f, none, full},
        {"layout 7: no strips", 7, 1.0f, none, none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rgba = render({frame}, kW, kH, c.layout, c.verticalScale);
        for (const Marker& m : {kRed, kBlue}) {
            SCOPED_TRACE(m.red ? "red" : "blue");
            const Viewport& vp = m.red ? c.red : c.blue;
            const Found f = findMarker(rgba, kW, full, m.red);
            if (vp.width == 0) {
                EXPECT_EQ(f.count, 0);
                continue;
            }
            ASSERT_GT(f.count, 10);
            const Found inside = findMarker(rgba, kW, vp, m.red);
            EXPECT_EQ(inside.count, f.count);  // nothing of it outside its viewport
            const auto [ex, ey] = expectedPixel(vp, kYaw + markerAngle(m), markerElevation(m), c.verticalScale);
            EXPECT_NEAR(f.x, ex, 1.0);
            EXPECT_NEAR(f.y, ey, 1.0);
        }
    }
}

// View 0 decides for every view whether a camera has a solo strip: with an empty solo span
// in view 0 the camera draws nothing alone in views 1 and 2 either.
TEST_F(EngineTest, EmptySoloSpanInViewZeroSuppressesEverySoloStrip) {
    constexpr int kW = 512, kH = 256;
    struct Case { const char* name; double view0From, view0To; int32_t layout; bool drawn; };
    const Case cases[] = {
        {"solo in view 0: view 1 drawn", -0.5, 0.5, 3, true},
        {"empty in view 0: view 1 not drawn", 0.2, 0.2, 3, false},
        {"empty in view 0: view 2 not drawn", 0.2, 0.2, 4, false},
        {"empty in view 0: mono not drawn", 0.2, 0.2, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::installPreparedRig(1, [&](CameraRecord& r, int) {
            r.yaw = 0.0;
            r.width = r.height = 64;
            r.coverage = 1.6;
            r.minElevation = -1.0;
            r.maxElevation = 1.0;
            testing::setSoloSpan(r, 0, c.view0From, c.view0To);
            testing::setSoloSpan(r, 1, -0.6, 0.6);
            testing::setSoloSpan(r, 2, -0.6, 0.6);
        });
        const auto rgba = render({testing::flatFrame(64, 64, 200, 128, 128)}, kW, kH, c.layout, 1.0f);
        int covered = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                covered += !testing::nearLogo(x, y, c.layout, kW, kH, 1.0f) &&
                           testing::pixel(rgba, kW, x, y)[3] == 255;
        if (c.drawn) EXPECT_GT(covered, 1000);
        else EXPECT_EQ(covered, 0);
    }
}

// A strip from 3.0 to 3.3 after adding the yaw is drawn up to +pi at the right edge and
// again from -pi at the left edge; likewise a strip across -pi.
TEST_F(EngineTest, StripsAcrossPiAppearAtBothEdges) {
    constexpr int kW = 1024, kH = 256;
    struct Case { const char* name; double yaw, from, to; };
    const Case cases[] = {
        {"across +pi", 2.5, 0.5, 0.8},
        {"across -pi", -2.5, -0.8, -0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::installPreparedRig(1, [&](CameraRecord& r, int) {
            r.yaw = c.yaw;
            r.width = r.height = 64;
            r.coverage = 2.0;
            r.minElevation = -pi / 2;
            r.maxElevation = pi / 2;
            for (int k = 0; k < kViewCount; ++k) testing::setSoloSpan(r, k, c.from, c.to);
        });
        const auto rgba = render({testing::flatFrame(64, 64, 200, 128, 128)}, kW, kH, 0, 1.0f);
        // columns drawn on the row through the middle, away from the logos (row centres
        // are at a quarter and three quarters of the height)
        const int row = kH / 2;
        auto lit = [&](int x) { return testing::pixel(rgba, kW, x, row)[0] > 100; };
        std::vector<int> columns;
        for (int x = 0; x < kW; ++x) if (lit(x)) columns.push_back(x);
        const double lo = c.yaw + c.from, hi = c.yaw + c.to;
        // the two pieces: [lo, hi] clipped to the frame and shifted by 2 pi
        int expected = 0;
        for (int x = 0; x < kW; ++x) {
            const double L = ((x + 0.5) / kW) * 2 * pi - pi;
            const bool in = (L >= lo && L <= hi) || (L + 2 * pi >= lo && L + 2 * pi <= hi) ||
                            (L - 2 * pi >= lo && L - 2 * pi <= hi);
            expected += in;
            if (std::fabs(L - lo) > 0.02 && std::fabs(L - hi) > 0.02 &&
                std::fabs(L + 2 * pi - hi) > 0.02 && std::fabs(L - 2 * pi - lo) > 0.02) {
                EXPECT_EQ(lit(x), in) << "column " << x;
            }
        }
        EXPECT_NEAR(static_cast<double>(columns.size()), expected, 2.0);
        EXPECT_TRUE(lit(0));
        EXPECT_TRUE(lit(kW - 1));
    }
}

// Side by side with an odd width: viewports of (W-1)/2 each; the last column is never drawn
// and keeps the cleared (0, 0, 0, 0).
TEST_F(EngineTest, OddWidthSideBySideLeavesTheLastColumnCleared) {
    constexpr int kW = 513, kH = 128;
    testing::installRing({3, 2 * pi / 3 + 0.8, -pi / 2, pi / 2, 0.3, 0.0, 64, 64});
    const auto flat = testing::flatFrame(64, 64, 200, 128, 128);
    const auto rgba = render({flat, flat, flat}, kW, kH, 1, 1.0f);
    int lastColumnLit = 0, previousColumnLit = 0;
    for (int y = 0; y < kH; ++y) {
        const uint8_t* last = testing::pixel(rgba, kW, kW - 1, y);
        lastColumnLit += (last[0] | last[1] | last[2] | last[3]) != 0;
        previousColumnLit += testing::pixel(rgba, kW, kW - 2, y)[3] == 255;
    }
    EXPECT_EQ(lastColumnLit, 0);
    EXPECT_GT(previousColumnLit, kH / 2);
}

// Identical cameras over a high-contrast texture: the blend zones reconstruct the picture
// that one camera alone gives there (default form).
TEST_F(EngineTest, TexturedSceneIsReconstructedInTheBlendZones) {
    constexpr int kW = 2048, kH = 256;
    // Four cameras covering pi each, their image columns on one global grid of 4096 columns
    // over 2 pi, so that every camera samples the scene at the same points.
    constexpr int kCameras = 4, kImageW = 2048, kImageH = 128;
    const double coverage = pi, overlap = 0.4;
    auto scene = [](int column, int row) -> uint8_t {
        const double s = std::sin(2 * pi * column / 32.0) * std::sin(2 * pi * row / 16.0);
        return static_cast<uint8_t>(std::lround(16 + 219 * (0.5 + 0.5 * s)));
    };
    std::vector<Nv12Frame> frames;
    for (int i = 0; i < kCameras; ++i) {
        const int firstColumn = i * (4096 / kCameras) - kImageW / 2;
        frames.push_back(testing::paintedFrame(
            kImageW, kImageH,
            [&](int x, int y) { return scene(((firstColumn + x) % 4096 + 4096) % 4096, y); },
            [](int, int) { return std::make_pair<uint8_t, uint8_t>(128, 128); }));
    }
    auto ring = [&](double ov) {
        testing::installRing({kCameras, coverage, -1.0, 1.0, ov, 0.0, kImageW, kImageH});
    };
    ring(overlap);
    const auto blended = render(frames, kW, kH, 0, 1.0f);
    // The reference: camera 0 alone over its whole coverage.
    testing::installPreparedRig(1, [&](CameraRecord& c, int) {
        c.yaw = 0.0;
        c.width = kImageW;
        c.height = kImageH;
        c.coverage = coverage;
        c.minElevation = -1.0;
        c.maxElevation = 1.0;
        for (int k = 0; k < kViewCount; ++k) testing::setSoloSpan(c, k, -coverage / 2, coverage / 2);
    });
    const auto alone = render({frames[0]}, kW, kH, 0, 1.0f);

    int worst = 0, checked = 0;
    for (int x = 0; x < kW; ++x) {
        const double L = ((x + 0.5) / kW) * 2 * pi - pi;
        // the blend zones of camera 0: its seams at +-pi/4, widened by the overlap
        const bool inZone = std::fabs(std::fabs(L) - pi / 4) < overlap - 0.01;
        if (!inZone) continue;
        for (int y = 0; y < kH; ++y) {
            const uint8_t* a = testing::pixel(alone, kW, x, y);
            if (a[3] != 255 || testing::nearLogo(x, y, 0, kW, kH, 1.0f)) continue;
            const uint8_t* b = testing::pixel(blended, kW, x, y);
            for (int ch = 0; ch < 3; ++ch) worst = std::max(worst, std::abs(a[ch] - b[ch]));
            ++checked;
        }
    }
    EXPECT_GT(checked, 1000);
    EXPECT_LE(worst, 2);
}


// The whole road from a project file: a rig read and prepared by the loader (its own seams,
// fades and lookup textures) shows flat colour across every seam wherever it covers.
TEST_F(EngineTest, LoadedFisheyeRigShowsFlatColourAcrossItsSeams) {
    constexpr int kW = 1024, kH = 512, kFrameSize = 240;
    struct Case { const char* name; int cameras; double hfov; };
    const Case cases[] = {{"four 200-degree lenses", 4, 200}, {"five 150-degree lenses", 5, 150}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = ::testing::TempDir() + "render_flat_" +
                                 std::to_string(c.cameras) + "_" + std::to_string(getpid()) + ".pto";
        {
            std::ofstream pto(path);
            pto << "# fisheye ring\n";
            for (int i = 0; i < c.cameras; ++i)
                pto << "i w" << kFrameSize << " h" << kFrameSize << " f2 v" << c.hfov << " y"
                    << (-180.0 + 360.0 * i / c.cameras + 10) << " p0 r0 a0 b0 c0 d0 e0\n";
            pto << "# end\n";
        }
        std::vector<int32_t> order(c.cameras);
        const int32_t result = loadRigWithTextures(testEngine(), testRig(), path.c_str(), c.cameras, order.data());
        ASSERT_TRUE(result == 0 || result == 1) << result;  // 1: prepared, wide overlaps
        std::remove(path.c_str());
        ASSERT_TRUE(rigPrepared(testRig()));
        double low = -pi, high = pi;  // the band that every camera covers
        for (int i = 0; i < c.cameras; ++i) {
            low = std::max(low, testRig().cameras[i].minElevation);
            high = std::min(high, testRig().cameras[i].maxElevation);
        }
        ASSERT_LT(low, high);

        const auto flat = testing::flatFrame(kFrameSize, kFrameSize, 120, 100, 150);
        const auto rgba = render(std::vector<Nv12Frame>(c.cameras, flat), kW, kH, 0, 1.0f);
        const auto expected = rgbOf(120, 100, 150);
        int worst = 0, checked = 0;
        for (int y = 0; y < kH; ++y) {
            // rows wholly inside the common band, elevation +pi/2 at the bottom
            const double e0 = -(2.0 * y / kH - 1) * pi / 2, e1 = -(2.0 * (y + 1) / kH - 1) * pi / 2;
            if (std::max(e0, e1) > high - 0.01 || std::min(e0, e1) < low + 0.01) continue;
            for (int x = 0; x < kW; ++x) {
                if (testing::nearLogo(x, y, 0, kW, kH, 1.0f)) continue;
                const uint8_t* p = testing::pixel(rgba, kW, x, y);
                for (int ch = 0; ch < 3; ++ch) worst = std::max(worst, std::abs(p[ch] - expected[ch]));
                worst = std::max(worst, std::abs(p[3] - 255));
                ++checked;
            }
        }
        EXPECT_GT(checked, kW * 20);
        EXPECT_LE(worst, 1);
    }
}


// A luma plane on another target (a rectangle texture, addressed in pixels through "w" and
// "h") gives the same picture as the plain program on a 2D texture.
TEST_F(EngineTest, CameraProgramForOtherTargetsMatchesThePlainOne) {
    constexpr int kW = 512, kH = 256, kFrameW = 96, kFrameH = 64;
    testing::installRing({3, 2 * pi / 3 + 0.8, -1.2, 1.2, 0.3, 0.2, kFrameW, kFrameH});
    const Nv12Frame frame = testing::paintedFrame(
        kFrameW, kFrameH, [](int x, int y) { return static_cast<uint8_t>(16 + (x * 219) / kFrameW); },
        [](int x, int y) { return std::make_pair<uint8_t, uint8_t>(static_cast<uint8_t>(100 + y), 150); });
    const auto plain = render({frame, frame, frame}, kW, kH, 0, 1.0f);

    testing::FrameTextures planes = testing::uploadFrame(frame);
    Texture rectangle = Texture::create();
    glBindTexture(GL_TEXTURE_RECTANGLE, rectangle.get());
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_R8, kFrameW, kFrameH, 0, GL_RED, GL_UNSIGNED_BYTE,
                 frame.y.data());
    Texture output = testing::makeOutputTexture(kW, kH);
    const uint32_t names[7] = {rectangle.get(), rectangle.get(), rectangle.get(),
                               planes.chroma.get(), planes.chroma.get(), planes.chroma.get(),
                               output.get()};
    engineSetInOutput(testEngine(), kW, kH);
    engineSettings(testEngine()).inputTarget = GL_TEXTURE_RECTANGLE;
    renderFrame(testEngine(), testRig(), names, 0, 1.0f);
    engineSettings(testEngine()).inputTarget = GL_TEXTURE_2D;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    const auto other = testing::readTexture(output.get(), kW, kH);

    int worst = 0, lit = 0;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        worst = std::max(worst, std::abs(plain[i] - other[i]));
        lit += i % 4 == 3 && plain[i] == 255;
    }
    EXPECT_GT(lit, kW * kH / 2);
    EXPECT_LE(worst, 1);
}

// A marker placed at known directions in the fisheye images of a loaded rig (through the
// synthetic camera model, written apart from the library's) lands at those directions' pixels.
TEST_F(EngineTest, LoadedFisheyeRigPutsMarkersAtTheirDirections) {
    constexpr int kW = 1024, kH = 512, kFrameSize = 320, kCameras = 4;
    const std::string path = ::testing::TempDir() + "render_markers_" + std::to_string(getpid()) + ".pto";
    std::vector<synth::FisheyeModel> models;
    {
        std::ofstream pto(path);
        for (int i = 0; i < kCameras; ++i) {
            synth::FisheyeCamera cam;
            cam.width = cam.height = kFrameSize;
            cam.hfov = 190;
            cam.yaw = -135 + 90 * i;
            models.push_back(synth::modelOf(cam));
            pto << "i w" << kFrameSize << " h" << kFrameSize << " f2 v" << cam.hfov << " y"
                << cam.yaw << " p0 r0 a0 b0 c0 d0 e0\n";
        }
        pto << "# end\n";
    }
    const int32_t result = loadRigWithTextures(testEngine(), testRig(), path.c_str(), kCameras, nullptr);
    std::remove(path.c_str());
    ASSERT_TRUE(result == 0 || result == 1) << result;

    // Directions: inside one camera's solo part, on a seam, and near -pi.
    struct Direction { double azimuth, elevation; };
    const Direction directions[] = {{0.8, 0.35}, {0.0, -0.3}, {-3.0, 0.2}};
    constexpr double kRadius = 0.035;  // angular radius of each marker disc
    auto onMarker = [&](const synth::FisheyeModel& m, double u, double v) {
        double az = 0, el = 0;
        if (!synth::unprojectPoint(m, u, v, az, el)) return false;
        for (const auto& d : directions) {
            const double c = std::sin(el) * std::sin(d.elevation) +
                             std::cos(el) * std::cos(d.elevation) * std::cos(az - d.azimuth);
            if (std::acos(std::clamp(c, -1.0, 1.0)) < kRadius) return true;
        }
        return false;
    };
    std::vector<Nv12Frame> frames;
    for (const auto& m : models) {
        std::vector<uint8_t> red(kFrameSize * kFrameSize);
        for (int y = 0; y < kFrameSize; ++y)
            for (int x = 0; x < kFrameSize; ++x)
                red[y * kFrameSize + x] = onMarker(m, (x + 0.5) / kFrameSize, (y + 0.5) / kFrameSize);
        auto redAt = [&](int x, int y) { return red[y * kFrameSize + x] != 0; };
        frames.push_back(testing::paintedFrame(
            kFrameSize, kFrameSize, [&](int x, int y) -> uint8_t { return redAt(x, y) ? 81 : 16; },
            [&](int x, int y) -> std::pair<uint8_t, uint8_t> {
                const int n = redAt(2 * x, 2 * y) + redAt(2 * x + 1, 2 * y) + redAt(2 * x, 2 * y + 1) +
                              redAt(2 * x + 1, 2 * y + 1);
                return {static_cast<uint8_t>(128 - 38 * n / 4), static_cast<uint8_t>(128 + 112 * n / 4)};
            }));
    }
    const auto rgba = render(frames, kW, kH, 0, 1.0f);
    for (const auto& d : directions) {
        SCOPED_TRACE(d.azimuth);
        const auto [ex, ey] = expectedPixel({0, 0, kW, kH}, d.azimuth, d.elevation, 1.0f);
        const Viewport around{static_cast<int>(ex) - 20, static_cast<int>(ey) - 20, 40, 40};
        const Found f = findMarker(rgba, kW, around, true);
        ASSERT_GT(f.count, 10);
        EXPECT_NEAR(f.x, ex, 1.0);
        EXPECT_NEAR(f.y, ey, 1.0);
    }
}

}  // namespace
}  // namespace vellara
