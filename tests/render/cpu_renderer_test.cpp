// The CPU renderer on rigs loaded from .pto files in a process without any GL context: its
// result codes, the pictures it takes and refuses, flat colour kept exactly through every
// seam, identical frames whatever the input form, stride or thread count, pictures of
// another size than the project's, the two marks switched off, and the nadir patch given.
#include "render/cpu/cpu_renderer.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "exposure/camera_gains.h"
#include "render/strip_math.h"
#include "rig/rig_load.h"
#include "rig/rig_store.h"
#include "tests/render/cpu_frames.h"
#include "tests/render/logo_area.h"
#include "tests/support/test_rig.h"

namespace vellara::cpu {
namespace {

using testing::CameraPicture;

using Output = testing::OutputFrame;

class CpuRendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        rig_.cameras = 6;
        rig_.size = 192;
        rig_.supersample = 1;
        const std::string path = testing::writeRigProject(rig_, "cpu_renderer_test.pto");
        ASSERT_LE(loadRig(testRig(), path.c_str(), rig_.cameras, nullptr), 1);
    }
    void TearDown() override { releaseRig(testRig()); }

    int32_t prepare(int w, int h, int32_t layout = 0, float vs = 1) {
        return renderer_.prepare(testRig().cameras, testRig().cameraCount, rigPrepared(testRig()), {w, h, layout, vs}, marks_, nadir_);
    }
    std::vector<PictureView> inputs(std::vector<CameraPicture>& frames, int32_t format = VELLARA_PICTURE_I420,
                                    int pad = 0) {
        std::vector<PictureView> in;
        for (auto& f : frames) in.push_back(api::pictureViewOf(f.picture(format, pad)));
        return in;
    }
    std::vector<CameraPicture> flat(uint8_t y = 120, uint8_t u = 100, uint8_t v = 150) {
        return std::vector<CameraPicture>(6, testing::flatPicture(rig_.size, rig_.size, y, u, v));
    }

    synth::FisheyeRig rig_;
    CpuRenderer renderer_;
    // What the renderer is given: both marks, no nadir patch, every gain 1 unless a test says.
    OutputMarks marks_;
    NadirSetting nadir_;
    CameraGains gains_;
};

TEST_F(CpuRendererTest, LoadsWithoutGlAndPreparesRightAfter) {
    ASSERT_TRUE(rigPrepared(testRig()));
    for (int i = 0; i < testRig().cameraCount; ++i) EXPECT_EQ(testRig().cameras[i].remapTexture, 0u);
    EXPECT_EQ(prepare(256, 128), 0);
    auto frames = testing::sceneFrames(rig_);
    auto in = inputs(frames);
    Output out(256, 128);
    EXPECT_TRUE(renderer_.render(in.data(), &out.view, gains_));
}

TEST_F(CpuRendererTest, PrepareResults) {
    struct Case {
        const char* what;
        int width, height;
        std::size_t memoryLimit;
        int32_t result;
    };
    const Case cases[] = {
        {"smallest", 2, 2, 0, 0},
        {"largest width", 16384, 2, 0, 0},
        {"too narrow", 1, 100, 0, 2},
        {"too low", 100, 0, 0, 2},
        {"too wide", 16385, 8, 0, 2},
        {"too high", 8, 16385, 0, 2},
        {"negative", -4, 64, 0, 2},
        {"maps over the memory there is", 1024, 512, 1 << 20, 3},
        {"maps within it", 256, 128, 64u << 20, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        renderer_.setMemoryLimit(c.memoryLimit);
        EXPECT_EQ(prepare(c.width, c.height), c.result);
        EXPECT_EQ(renderer_.ready(), c.result == 0);
    }
    renderer_.setMemoryLimit(0);
    // A refused prepare leaves nothing to draw with, even after a good one.
    ASSERT_EQ(prepare(64, 32), 0);
    EXPECT_EQ(prepare(0, 0), 2);
    auto frames = flat();
    auto in = inputs(frames);
    Output out(64, 32);
    EXPECT_FALSE(renderer_.render(in.data(), &out.view, gains_));
}

// Without a prepared rig the frame is what eng_render draws then: black and the logo.
TEST_F(CpuRendererTest, WithoutARigTheFrameIsBlackWithTheLogo) {
    releaseRig(testRig());
    constexpr int kW = 512, kH = 256;
    EXPECT_EQ(prepare(kW, kH), 1);
    Output out(kW, kH);
    ASSERT_TRUE(renderer_.render(nullptr, &out.view, gains_));
    int logo = 0, black = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const uint8_t value = out.y[std::size_t(y) * kW + x];
            if (testing::nearLogo(x, y, 0, kW, kH, 1.0f, 1)) logo += value != 16;
            else black += value == 16;
        }
    EXPECT_GT(logo, 500);
    EXPECT_EQ(black + 0, kW * kH - [&] {
        int n = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) n += testing::nearLogo(x, y, 0, kW, kH, 1.0f, 1);
        return n;
    }());
    EXPECT_TRUE(std::all_of(out.u.begin(), out.u.end(), [](uint8_t c) { return c >= 124 && c <= 132; }));
}

TEST_F(CpuRendererTest, RefusesPicturesItCannotUse) {
    auto frames = flat();
    auto in = inputs(frames);
    Output out(64, 32);
    EXPECT_FALSE(renderer_.render(in.data(), &out.view, gains_)) << "before prepare";
    ASSERT_EQ(prepare(64, 32), 0);
    ASSERT_TRUE(renderer_.render(in.data(), &out.view, gains_));

    struct Case {
        const char* what;
        void (*spoilOutput)(PictureView&);
        void (*spoilInput)(PictureView&);
    };
    const Case cases[] = {
        {"output of another width", [](PictureView& p) { p.width = 66; }, nullptr},
        {"output of another height", [](PictureView& p) { p.height = 30; }, nullptr},
        {"NV12 output", [](PictureView& p) { p.format = PictureFormat::Nv12; }, nullptr},
        {"output without a V plane", [](PictureView& p) { p.planes[2] = nullptr; }, nullptr},
        {"output rows shorter than the width", [](PictureView& p) { p.strides[0] = 63; }, nullptr},
        {"RGBA rows of 3 bytes a pixel", [](PictureView& p) { p.format = PictureFormat::Rgba; p.strides[0] = 3 * 64; }, nullptr},
        {"input of another format", nullptr, [](PictureView& p) { p.format = PictureFormat::Rgba; }},
        {"input smaller than 8 x 8", nullptr, [](PictureView& p) { p.width = 7; }},
        {"input without chroma", nullptr, [](PictureView& p) { p.planes[1] = nullptr; }},
        {"input chroma rows too short", nullptr, [](PictureView& p) { p.strides[1] = 10; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Output o(64, 32);
        auto bad = in;
        if (c.spoilOutput) c.spoilOutput(o.view);
        if (c.spoilInput) c.spoilInput(bad[3]);
        EXPECT_FALSE(renderer_.render(bad.data(), &o.view, gains_));
    }
    EXPECT_FALSE(renderer_.render(nullptr, &out.view, gains_));
    EXPECT_FALSE(renderer_.render(in.data(), nullptr, gains_));
    renderer_.clean();
    EXPECT_FALSE(renderer_.render(in.data(), &out.view, gains_)) << "after clean";
    renderer_.clean();  // a second clean finds nothing
    EXPECT_FALSE(renderer_.ready());
}

// Six flat cameras whose lenses cover the sphere: every sample, seams included, keeps the
// colour exactly, away from the logo; with either filter.
TEST_F(CpuRendererTest, FlatCamerasStayExactlyFlatThroughEverySeam) {
    constexpr int kW = 400, kH = 200;
    auto frames = flat();
    auto in = inputs(frames);
    for (int filter : {0, 1}) {
        for (int32_t layout : {0, 1, 2}) {
            SCOPED_TRACE(::testing::Message() << "filter " << filter << " layout " << layout);
            renderer_.setFilter(filter);
            ASSERT_EQ(prepare(kW, kH, layout), 0);
            Output out(kW, kH);
            ASSERT_TRUE(renderer_.render(in.data(), &out.view, gains_));
            int off = 0, checked = 0;
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    if (testing::nearLogo(x, y, layout, kW, kH, 1.0f, 2)) continue;
                    if (layout == 1 && x == kW - 1) continue;
                    ++checked;
                    off += out.y[std::size_t(y) * kW + x] != 120;
                    if (testing::nearLogo(2 * x, 2 * y, layout, kW, kH, 1.0f, 4) || x >= kW / 2 || y >= kH / 2) continue;
                    off += out.u[std::size_t(y) * (kW / 2) + x] != 100;
                    off += out.v[std::size_t(y) * (kW / 2) + x] != 150;
                }
            EXPECT_GT(checked, kW * kH / 2);
            EXPECT_EQ(off, 0);
        }
    }
}

// The same frames as I420 or NV12, tight or at odd, huge or negative strides, mixed per
// camera, on one thread or many: the same output bytes.
TEST_F(CpuRendererTest, SameFrameWhateverTheInputFormStrideOrThreads) {
    constexpr int kW = 320, kH = 160;
    auto frames = testing::sceneFrames(rig_);
    ASSERT_EQ(prepare(kW, kH), 0);
    auto reference = inputs(frames);
    Output want(kW, kH);
    ASSERT_TRUE(renderer_.render(reference.data(), &want.view, gains_));

    struct Case {
        const char* what;
        int32_t format;
        int pad;
    };
    const Case cases[] = {{"NV12", VELLARA_PICTURE_NV12, 0}, {"I420, odd stride", VELLARA_PICTURE_I420, 13},
                          {"NV12, odd stride", VELLARA_PICTURE_NV12, 7}, {"I420, huge stride", VELLARA_PICTURE_I420, 70001}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<CameraPicture> copies = frames;
        auto in = inputs(copies, c.format, c.pad);
        Output got(kW, kH);
        ASSERT_TRUE(renderer_.render(in.data(), &got.view, gains_));
        EXPECT_TRUE(got == want);
    }
    {
        SCOPED_TRACE("mixed forms");
        std::vector<CameraPicture> copies = frames;
        std::vector<PictureView> in;
        for (std::size_t i = 0; i < copies.size(); ++i)
            in.push_back(api::pictureViewOf(copies[i].picture(i % 2 ? VELLARA_PICTURE_NV12 : VELLARA_PICTURE_I420, int(i) * 3)));
        Output got(kW, kH);
        ASSERT_TRUE(renderer_.render(in.data(), &got.view, gains_));
        EXPECT_TRUE(got == want);
    }
    {
        SCOPED_TRACE("rows bottom up (negative strides)");
        std::vector<CameraPicture> copies = frames;
        auto in = inputs(copies);
        for (PictureView& p : in) {
            for (int k = 0; k < 3; ++k) {
                const int rows = k == 0 ? p.height : (p.height + 1) / 2;
                p.planes[k] += std::ptrdiff_t(rows - 1) * p.strides[k];
                p.strides[k] = -p.strides[k];
            }
        }
        // The same rows in memory read bottom up are the frames upside down: flip them back.
        std::vector<CameraPicture> flipped = frames;
        for (CameraPicture& f : flipped) {
            auto flip = [](std::vector<uint8_t>& plane, int width, int rows) {
                for (int r = 0; r < rows / 2; ++r)
                    std::swap_ranges(plane.begin() + std::ptrdiff_t(r) * width, plane.begin() + std::ptrdiff_t(r + 1) * width,
                                     plane.begin() + std::ptrdiff_t(rows - 1 - r) * width);
            };
            flip(f.y, f.width, f.height);
            flip(f.u, (f.width + 1) / 2, (f.height + 1) / 2);
            flip(f.v, (f.width + 1) / 2, (f.height + 1) / 2);
        }
        auto upsideDown = inputs(flipped);
        for (PictureView& p : upsideDown) {
            for (int k = 0; k < 3; ++k) {
                const int rows = k == 0 ? p.height : (p.height + 1) / 2;
                p.planes[k] += std::ptrdiff_t(rows - 1) * p.strides[k];
                p.strides[k] = -p.strides[k];
            }
        }
        Output got(kW, kH);
        ASSERT_TRUE(renderer_.render(upsideDown.data(), &got.view, gains_));
        EXPECT_TRUE(got == want);
    }
    {
        SCOPED_TRACE("luma rows too far apart for 32-bit offsets");
        // Rows so far apart that the last lies past 4 GiB from the first: the taps stay
        // positions for those planes. Only the rows' pages are ever touched.
        std::vector<CameraPicture> copies = frames;
        auto in = inputs(copies);
        std::vector<std::pair<void*, std::size_t>> mapped;
        for (std::size_t i = 0; i < in.size(); ++i) {
            const CameraPicture& f = copies[i];
            const std::ptrdiff_t kFar = ((std::ptrdiff_t(1) << 32) / (f.height - 1) + 4096) & ~std::ptrdiff_t(4095);
            ASSERT_FALSE(tapsFit({kFar, 1}, f.width, f.height));
            const std::size_t bytes = std::size_t(kFar) * std::size_t(f.height);
            void* m = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            ASSERT_NE(m, MAP_FAILED);
            mapped.emplace_back(m, bytes);
            auto* rows = static_cast<uint8_t*>(m);
            for (int r = 0; r < f.height; ++r)
                std::copy_n(f.y.begin() + std::ptrdiff_t(r) * f.width, f.width, rows + r * kFar);
            in[i].planes[0] = rows;
            in[i].strides[0] = static_cast<int32_t>(kFar);
        }
        Output got(kW, kH);
        EXPECT_TRUE(renderer_.render(in.data(), &got.view, gains_));
        EXPECT_TRUE(got == want);
        for (auto& [m, bytes] : mapped) munmap(m, bytes);
    }
    for (int threads : {1, 3, 0}) {
        SCOPED_TRACE(::testing::Message() << threads << " threads");
        renderer_.setThreads(threads);
        ASSERT_EQ(prepare(kW, kH), 0);
        Output got(kW, kH);
        ASSERT_TRUE(renderer_.render(reference.data(), &got.view, gains_));
        EXPECT_TRUE(got == want);
        EXPECT_EQ(renderer_.threads(), threads > 0 ? threads : static_cast<int>(std::thread::hardware_concurrency()));
    }
}

double psnrOf(const Output& a, const Output& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.y.size(); ++i) sum += (double(a.y[i]) - b.y[i]) * (double(a.y[i]) - b.y[i]);
    return sum == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 * a.y.size() / sum);
}

// Seams of top-down pictures are drawn from their taps as steps or (as a stitch draws them) the
// runs from windows, and give the plain loop's bytes, with and without gains; when the
// pictures' rows turn bottom up the steps and windows go, and come back with the rows.
TEST_F(CpuRendererTest, SeamsOnStepsAndWindowsFollowThePicturesLayout) {
    constexpr int kW = 320, kH = 160;
    auto frames = testing::sceneFrames(rig_);
    ASSERT_EQ(prepare(kW, kH), 0);
    auto seamsWithSteps = [&](bool chroma) {
        int count = 0;
        for (const MapBand& band : renderer_.maps()->bands) {
            const PlaneBand& p = chroma ? band.chroma : band.luma;
            for (const RunSteps& s : p.runSteps) count += s.at != kNoSteps;
        }
        return count;
    };
    auto runsWithWindows = [&](bool chroma, RunKind kind) {
        int count = 0;
        for (const MapBand& band : renderer_.maps()->bands) {
            const PlaneBand& p = chroma ? band.chroma : band.luma;
            for (uint32_t r = 0; r < p.runs.size(); ++r) count += p.runs[r].kind == kind && runWindowsOf(p, r);
        }
        return count;
    };
    // Each seam reads windows or steps, never both: the steps' memory goes to the seams without.
    auto seamsWithBoth = [&] {
        int count = 0;
        for (const MapBand& band : renderer_.maps()->bands) {
            for (const PlaneBand* p : {&band.luma, &band.chroma}) {
                for (uint32_t r = 0; r < p->runs.size(); ++r) count += runWindowsOf(*p, r) && runStepsOf(*p, r);
            }
        }
        return count;
    };
    // On steps: seams with steps and no run with windows; on windows, seams with windows.
    auto roadTaken = [&](bool windows) {
        const int windowed = runsWithWindows(false, RunKind::Seam) + runsWithWindows(true, RunKind::Seam);
        EXPECT_EQ(seamsWithBoth(), 0);
        if (windows) {
            EXPECT_GT(runsWithWindows(false, RunKind::Seam), 0);
            EXPECT_GT(runsWithWindows(true, RunKind::Seam), 0);
        } else {
            EXPECT_GT(seamsWithSteps(false), 0);
            EXPECT_GT(seamsWithSteps(true), 0);
            EXPECT_EQ(windowed, 0);
        }
    };
    Output plain(kW, kH);
    renderer_.usePlainKernels(true);
    auto in = inputs(frames, VELLARA_PICTURE_NV12, 5);
    ASSERT_TRUE(renderer_.render(in.data(), &plain.view, gains_));
    renderer_.usePlainKernels(false);
    for (int32_t format : {VELLARA_PICTURE_NV12, VELLARA_PICTURE_I420}) {
      for (bool windows : {false, true}) {  // seams on steps, then on windows (as a stitch draws)
        SCOPED_TRACE(::testing::Message() << format << (windows ? " windows" : " steps"));
        renderer_.useWindows(windows);
        std::vector<CameraPicture> copies = frames;
        in = inputs(copies, format, 5);
        Output got(kW, kH);
        ASSERT_TRUE(renderer_.render(in.data(), &got.view, gains_));
        EXPECT_TRUE(got == plain);
        roadTaken(windows);
        for (PictureView& p : in) {  // the same rows read bottom up: no offsets to step through
            for (int k = 0; k < 3; ++k) {
                if (p.planes[k] == nullptr) continue;
                const int rows = k == 0 ? p.height : (p.height + 1) / 2;
                p.planes[k] += std::ptrdiff_t(rows - 1) * p.strides[k];
                p.strides[k] = -p.strides[k];
            }
        }
        ASSERT_TRUE(renderer_.render(in.data(), &got.view, gains_));
        EXPECT_EQ(seamsWithSteps(false), 0);
        EXPECT_EQ(seamsWithSteps(true), 0);
        EXPECT_EQ(runsWithWindows(false, RunKind::Seam) + runsWithWindows(true, RunKind::Copy), 0);
      }
    }
    // Frames with gains gather each camera of a seam from the same steps, then correct it: the
    // plain loop's corrected bytes; and the frame without gains after them is as before.
    const float gains[18] = {0.95f, 1.0f, 1.0f, 1.05f, 1.0f, 1.0f, 0.97f, 1.0f, 1.0f,
                             1.02f, 1.0f, 1.0f, 0.99f, 1.0f, 1.0f, 1.01f, 1.0f, 1.0f};
    ASSERT_TRUE(gains_.set(gains, 18));
    in = inputs(frames, VELLARA_PICTURE_NV12, 5);
    Output corrected(kW, kH), plainCorrected(kW, kH), again(kW, kH);
    renderer_.usePlainKernels(true);
    ASSERT_TRUE(renderer_.render(in.data(), &plainCorrected.view, gains_));
    renderer_.usePlainKernels(false);
    EXPECT_FALSE(plainCorrected == plain);  // the gains did draw
    for (bool windows : {false, true}) {
        SCOPED_TRACE(windows ? "windows" : "steps");
        renderer_.useWindows(windows);
        ASSERT_TRUE(renderer_.render(in.data(), &corrected.view, gains_));
        roadTaken(windows);
        EXPECT_TRUE(corrected == plainCorrected);
    }
    ASSERT_TRUE(gains_.set(nullptr, 0));
    ASSERT_TRUE(renderer_.render(in.data(), &again.view, gains_));
    EXPECT_TRUE(again == plain);

    // A rig whose cameras are alone in the middle of their strips (and fade out before their
    // neighbours fade in): those Copy runs are drawn from windows too, and give the plain
    // loop's bytes.
    for (int i = 0; i < testRig().cameraCount; ++i) {
        for (int k = 0; k < kViewCount; ++k) {
            CameraRecord& c = testRig().cameras[i];
            c.fadeInStart[k] = c.seamStart[k] = -0.45;
            c.soloStart[k] = -0.2;
            c.soloEnd[k] = 0.2;
            c.seamEnd[k] = c.fadeOutEnd[k] = 0.45;
        }
    }
    ASSERT_EQ(prepare(kW, kH), 0);
    Output soloPlain(kW, kH), solo(kW, kH);
    renderer_.usePlainKernels(true);
    ASSERT_TRUE(renderer_.render(in.data(), &soloPlain.view, gains_));
    renderer_.usePlainKernels(false);
    ASSERT_TRUE(renderer_.render(in.data(), &solo.view, gains_));
    EXPECT_TRUE(solo == soloPlain);
    EXPECT_FALSE(solo == plain);  // the strips did change
    EXPECT_GT(runsWithWindows(false, RunKind::Copy), 0);
    EXPECT_GT(runsWithWindows(true, RunKind::Copy), 0);
}

// Pictures of another size than the project's are sampled at their own size, also when the
// size changes from one frame to the next and back.
TEST_F(CpuRendererTest, PicturesOfAnotherSizeAreSampledAtTheirOwn) {
    constexpr int kW = 320, kH = 160;
    auto full = testing::sceneFrames(rig_);
    synth::FisheyeRig half = rig_;
    half.size = rig_.size / 2 + 1;  // odd: chroma planes round up
    auto small = testing::sceneFrames(half);
    ASSERT_EQ(prepare(kW, kH), 0);
    auto fullIn = inputs(full);
    auto smallIn = inputs(small);
    Output first(kW, kH), resized(kW, kH), back(kW, kH);
    ASSERT_TRUE(renderer_.render(fullIn.data(), &first.view, gains_));
    ASSERT_TRUE(renderer_.render(smallIn.data(), &resized.view, gains_));
    EXPECT_EQ(renderer_.maps()->frames[0].width, half.size);
    EXPECT_GT(psnrOf(first, resized), 30.0);  // the same scene, at half the detail
    ASSERT_TRUE(renderer_.render(fullIn.data(), &back.view, gains_));
    EXPECT_TRUE(back == first);
    // One camera alone at another size.
    auto mixed = fullIn;
    mixed[2] = smallIn[2];
    Output one(kW, kH);
    ASSERT_TRUE(renderer_.render(mixed.data(), &one.view, gains_));
    EXPECT_GT(psnrOf(first, one), 30.0);
    EXPECT_EQ(renderer_.maps()->frames[2].width, half.size);
    EXPECT_EQ(renderer_.maps()->frames[1].width, rig_.size);
}

// Each mark can be left out: without the logo the flat frame is flat everywhere; with the
// zero bands the rows at 63 to 72 degrees show each camera's corner pixel, without them
// the frame like every other row.
TEST_F(CpuRendererTest, MarksCanBeLeftOut) {
    constexpr int kW = 360, kH = 180;
    auto frames = flat();
    for (CameraPicture& f : frames) f.y[0] = 235;  // the corner the bands read
    auto in = inputs(frames);
    // Rows by elevation (vertical scale 1: the top row is +90 degrees): 0 outside the bands,
    // 1 inside, -1 within a row of their limits, left out.
    auto bandRow = [&](int y) {
        const double e = std::fabs((0.5 - (y + 0.5) / kH) * 180);
        const double row = 180.0 / kH;
        if (std::fabs(e - 63) <= row || std::fabs(e - 72) <= row) return -1;
        return e > 63 && e < 72 ? 1 : 0;
    };
    struct Case {
        bool logo, bands;
    };
    for (const Case c : {Case{true, true}, Case{false, true}, Case{false, false}}) {
        SCOPED_TRACE(::testing::Message() << "logo " << c.logo << " bands " << c.bands);
        marks_.logo = c.logo;
        marks_.bands = c.bands;
        ASSERT_EQ(prepare(kW, kH), 0);
        Output out(kW, kH);
        ASSERT_TRUE(renderer_.render(in.data(), &out.view, gains_));
        int logoDiffers = 0, bandBright = 0, bandRows = 0, otherOff = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const uint8_t value = out.y[std::size_t(y) * kW + x];
                const int band = bandRow(y);
                if (band < 0) continue;
                if (testing::nearLogo(x, y, 0, kW, kH, 1.0f, 1)) {
                    logoDiffers += band == 0 && value != 120;
                } else if (band == 1) {
                    ++bandRows;
                    bandBright += value == 235;
                } else {
                    otherOff += value != 120;
                }
            }
        EXPECT_EQ(logoDiffers > 100, c.logo);
        EXPECT_GT(bandRows, 0);
        EXPECT_EQ(bandBright, c.bands ? bandRows : 0);
        EXPECT_EQ(otherOff, 0);
    }
}

// The nadir patch is the one given to prepare, kept until the next prepare: a disc of a
// colour of its own over the bottom rows only, gone again when prepare is given none.
TEST_F(CpuRendererTest, TheNadirPatchIsTheOneGivenToPrepare) {
    constexpr int kW = 360, kH = 180;
    auto frames = flat();
    auto in = inputs(frames);
    Output plain(kW, kH), patched(kW, kH), after(kW, kH), cleared(kW, kH);
    ASSERT_EQ(prepare(kW, kH), 0);
    ASSERT_TRUE(renderer_.render(in.data(), &plain.view, gains_));

    nadir_.image.width = nadir_.image.height = 8;
    nadir_.image.rgba.assign(8 * 8 * 4, 255);  // opaque white
    nadir_.sizeDegrees = 40;
    ++nadir_.generation;
    ASSERT_EQ(prepare(kW, kH), 0);
    ASSERT_TRUE(renderer_.render(in.data(), &patched.view, gains_));
    int lowest = kH, whiteRows = 0;
    for (int y = 0; y < kH; ++y) {
        int differs = 0;
        for (int x = 0; x < kW; ++x)
            differs += patched.y[std::size_t(y) * kW + x] != plain.y[std::size_t(y) * kW + x];
        if (differs > 0) lowest = std::min(lowest, y);
        whiteRows += patched.y[std::size_t(y) * kW + kW / 3] == 235;
    }
    // The disc reaches 20 degrees above the pole: rows below 70 degrees south only.
    EXPECT_GE(lowest, kH - 20 - 1);
    EXPECT_GT(whiteRows, 10);

    // Changing the setting without a prepare does not reach the maps already made.
    nadir_ = NadirSetting{};
    ASSERT_TRUE(renderer_.render(in.data(), &after.view, gains_));
    EXPECT_TRUE(after == patched);
    ASSERT_EQ(prepare(kW, kH), 0);
    ASSERT_TRUE(renderer_.render(in.data(), &cleared.view, gains_));
    EXPECT_TRUE(cleared == plain);
}

}  // namespace
}  // namespace vellara::cpu
