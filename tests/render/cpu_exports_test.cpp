// The CPU renderer's exports through the shared library, in a process that never makes a
// GL context: eng_load, then cpu_prepare and cpu_render; result codes, calls before
// prepare and after clean, and the RGBA output beside the I420 one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "api/VellaraEngine.h"
#include "tests/render/cpu_frames.h"

namespace {

using vellara::testing::CameraPicture;

TEST(CpuExports, StitchAfterALoadWithoutGl) {
    vellara::synth::FisheyeRig rig;
    rig.cameras = 3;
    rig.size = 128;
    rig.supersample = 1;
    const std::string path =
        vellara::testing::writeRigProject(rig, "cpu_exports_" + std::to_string(getpid()) + ".pto");
    int32_t order[3] = {};
    ASSERT_LE(eng_load(path.c_str(), 3, order), 1);

    auto frames = vellara::testing::sceneFrames(rig);
    std::vector<VellaraPicture> inputs;
    for (CameraPicture& f : frames) inputs.push_back(f.picture(VELLARA_PICTURE_NV12));
    constexpr int kW = 256, kH = 128;
    vellara::testing::OutputFrame planes(kW, kH), colour(kW, kH, VELLARA_PICTURE_RGBA);
    VellaraPicture& i420 = planes.picture;
    VellaraPicture& out = colour.picture;
    const std::vector<uint8_t>&y = planes.y, &v = planes.v, &rgba = colour.rgba;

    EXPECT_EQ(cpu_render(inputs.data(), &i420), 0) << "before cpu_prepare";
    EXPECT_EQ(cpu_prepare(kW, 1, 0, 1.0f), 2);
    cpu_setThreads(2);
    cpu_setFilter(1);
    ASSERT_EQ(cpu_prepare(kW, kH, 0, 1.0f), 0);
    ASSERT_EQ(cpu_render(inputs.data(), &i420), 1);
    ASSERT_EQ(cpu_render(inputs.data(), &out), 1);
    // The RGBA frame is the I420 one through the camera program's matrix, its chroma taken
    // 3/4 from the nearer sample and 1/4 from the next, across and down.
    double worst = 0;
    auto chroma = [&](const std::vector<uint8_t>& plane, int r, int c) {
        auto at = [&](int rr, int cc) {
            return double(plane[std::clamp(rr, 0, kH / 2 - 1) * (kW / 2) + std::clamp(cc, 0, kW / 2 - 1)]);
        };
        const int rn = r / 2, rf = r % 2 ? rn + 1 : rn - 1, cn = c / 2, cf = c % 2 ? cn + 1 : cn - 1;
        return 0.5625 * at(rn, cn) + 0.1875 * (at(rn, cf) + at(rf, cn)) + 0.0625 * at(rf, cf);
    };
    for (int r = 0; r < kH; r += 7) {
        for (int c = 0; c < kW; c += 5) {
            const double Y = 1.164 * (y[r * kW + c] / 255.0 - 0.062745098);
            const double V = chroma(v, r, c) / 255.0 - 0.501960784;
            const double red = std::fmin(std::fmax(Y + 1.596 * V, 0.0), 1.0) * 255;
            worst = std::fmax(worst, std::fabs(red - rgba[(r * kW + c) * 4]));
            EXPECT_EQ(rgba[(r * kW + c) * 4 + 3], 255);
        }
    }
    EXPECT_LE(worst, 1.5);
    EXPECT_EQ(cpu_render(nullptr, &i420), 0);
    cpu_setFilter(0);
    cpu_setThreads(0);

    cpu_clean();
    EXPECT_EQ(cpu_render(inputs.data(), &i420), 0) << "after cpu_clean";
    cpu_clean();

    // Without a rig: a frame of black and the logo, and result 1.
    eng_clean();
    EXPECT_EQ(cpu_prepare(kW, kH, 0, 1.0f), 1);
    EXPECT_EQ(cpu_render(nullptr, &i420), 1);
    EXPECT_EQ(y[kW * kH / 2 + 3], 16);
    cpu_clean();
}

}  // namespace
