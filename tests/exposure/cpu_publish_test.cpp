// Publishing on the CPU renderer, through the exports: gains applied in the blend against the
// same rig without gains, the marks switched on and off, and the nadir disc at the pole of
// every view. No GL context anywhere.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "api/VellaraEngine.h"
#include "synth/scene.h"
#include "tests/exposure/gain_rig.h"

namespace vellara::testing {
namespace {

constexpr int kW = 512, kH = 256;
constexpr double kPi = 3.14159265358979323846;

class CpuPublish : public ::testing::Test {
protected:
    void SetUp() override {
        rig_.size = 320;
        rig_.supersample = 1;
        rig_.indexPanels = false;
    }
    void TearDown() override {
        cpu_setGains(nullptr, 0);
        eng_setMarks(1, 1);
        eng_setNadir(nullptr, 20.0f);
        cpu_clean();
        eng_clean();
    }
    void load() {
        const std::string project = writeRigProject(rig_);
        std::vector<int32_t> order(size_t(rig_.cameras));
        ASSERT_GE(eng_load(project.c_str(), rig_.cameras, order.data()), 0);
    }
    // One frame as RGBA (row 0 the zenith for a vertical scale of 1), or I420 planes.
    std::vector<uint8_t> rgba(const GainRigPictures& pics) {
        std::vector<uint8_t> out(size_t(kW) * kH * 4);
        VellaraPicture p{};
        p.format = VELLARA_PICTURE_RGBA;
        p.width = kW;
        p.height = kH;
        p.planes[0] = out.data();
        p.strides[0] = kW * 4;
        EXPECT_EQ(cpu_render(pics.pictures.empty() ? nullptr : pics.pictures.data(), &p), 1);
        return out;
    }
    synth::FisheyeRig rig_;
};

// PSNR between two RGBA frames over the pixels the rig covers.
double framePsnr(const synth::FisheyeRig& rig, const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    synth::RgbImage x(kW, kH), y(kW, kH);
    for (size_t i = 0; i < size_t(kW) * kH; ++i) {
        x.pixels[i] = {a[4 * i] / 255.0f, a[4 * i + 1] / 255.0f, a[4 * i + 2] / 255.0f};
        y.pixels[i] = {b[4 * i] / 255.0f, b[4 * i + 1] / 255.0f, b[4 * i + 2] / 255.0f};
    }
    return synth::psnr(x, y, synth::rigCoverage(rig, kW, kH));
}

TEST_F(CpuPublish, MatchedGainsBringTheFrameBackToTheRigWithoutGains) {
    load();
    eng_setMarks(0, 0);
    ASSERT_EQ(cpu_prepare(kW, kH, 0, 1.0f), 0);
    const std::vector<ChannelGains> planted = {{1, 1, 1},       {1.25, 1.1, 0.9}, {0.85, 0.9, 1.0},
                                               {1.1, 1.0, 1.2}, {0.9, 1.05, 0.8}, {1.0, 0.8, 1.1}};
    const GainRigPictures plain = renderGainRig(rig_, {}), tinted = renderGainRig(rig_, planted);
    const std::vector<uint8_t> reference = rgba(plain);
    const std::vector<uint8_t> before = rgba(tinted);

    std::vector<float> gains(18);
    ASSERT_EQ(eng_estimateGains(tinted.pictures.data(), 1, gains.data(), 18), 6);
    ASSERT_EQ(cpu_setGains(gains.data(), 18), 1);
    const std::vector<uint8_t> after = rgba(tinted);
    const double dbBefore = framePsnr(rig_, before, reference), dbAfter = framePsnr(rig_, after, reference);
    RecordProperty("psnr_before_db", std::to_string(dbBefore));
    RecordProperty("psnr_after_db", std::to_string(dbAfter));
    // Measured: 33.1 dB before, 40.7 dB after; what remains is mostly the overall level, which
    // the weak prior sets from all cameras rather than from the rig without gains.
    EXPECT_GE(dbAfter, 39.0) << "before " << dbBefore;
    EXPECT_GT(dbAfter, dbBefore + 6.0) << "before " << dbBefore;

    // Gains of 1 are the renderer's own output, byte for byte.
    const float ones[18] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    ASSERT_EQ(cpu_setGains(ones, 18), 1);
    EXPECT_EQ(rgba(tinted), before);
}

TEST_F(CpuPublish, GainsThatCannotBeAreRefused) {
    const float good[6] = {1, 1, 1, 1.2f, 1, 1};
    const float bad[3] = {1, NAN, 1}, zero[3] = {1, 0, 1};
    EXPECT_EQ(cpu_setGains(good, 6), 1);
    EXPECT_EQ(cpu_setGains(good, 5), 0);
    EXPECT_EQ(cpu_setGains(good, -3), 0);
    EXPECT_EQ(cpu_setGains(bad, 3), 0);
    EXPECT_EQ(cpu_setGains(zero, 3), 0);
    EXPECT_EQ(cpu_setGains(nullptr, 0), 1);
}

TEST_F(CpuPublish, MarksSwitchOnTheCpuRendererToo) {
    load();
    const GainRigPictures pics = renderGainRig(rig_, {});
    struct Case {
        int logo, bands;
    } const kCases[] = {{1, 1}, {0, 1}, {1, 0}, {0, 0}};
    std::vector<std::vector<uint8_t>> frames;
    for (const Case& c : kCases) {
        eng_setMarks(c.logo, c.bands);
        ASSERT_EQ(cpu_prepare(kW, kH, 0, 1.0f), 0);
        frames.push_back(rgba(pics));
    }
    auto differing = [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        int n = 0;
        for (size_t i = 0; i < a.size(); i += 4) n += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
        return n;
    };
    EXPECT_GT(differing(frames[0], frames[1]), kW * kH / 100);  // the logos
    EXPECT_EQ(differing(frames[2], frames[3]) > kW * kH / 100, true);
    EXPECT_GE(bandPsnr(rig_, frames[3], kW, kH), 28.0);
    EXPECT_LT(bandPsnr(rig_, frames[1], kW, kH), bandPsnr(rig_, frames[3], kW, kH) - 10.0);
}

TEST_F(CpuPublish, TheNadirDiscSitsAtThePoleOfEveryView) {
    // No rig: the frame is black, and the white disc shows its alpha in every pixel.
    eng_setMarks(0, 1);
    std::vector<uint8_t> white(16 * 16 * 4, 255);
    VellaraPicture image{};
    image.format = VELLARA_PICTURE_RGBA;
    image.width = image.height = 16;
    image.planes[0] = white.data();
    image.strides[0] = 64;
    ASSERT_EQ(eng_setNadir(&image, 40.0f), 0);
    struct View {
        int x, y, w, h;
    };
    struct Case {
        int32_t layout;
        int views;
        View v[2];
    } const kCases[] = {
        {0, 1, {{0, 0, kW, kH}}},
        {1, 2, {{0, 0, kW / 2, kH}, {kW / 2, 0, kW / 2, kH}}},
        {2, 2, {{0, 0, kW, kH / 2}, {0, kH / 2, kW, kH / 2}}},
        {3, 1, {{0, 0, kW, kH}}},
        {4, 1, {{0, 0, kW, kH}}},
    };
    const double radius = 20.0 * kPi / 180, edge = kPi / 180;
    for (const Case& c : kCases) {
        for (float scale : {1.0f, -1.0f}) {
            SCOPED_TRACE(::testing::Message() << "layout " << c.layout << " scale " << scale);
            ASSERT_EQ(cpu_prepare(kW, kH, c.layout, scale), 1);  // no rig
            const std::vector<uint8_t> frame = rgba(GainRigPictures{});
            for (int i = 0; i < c.views; ++i) {
                const View& v = c.v[i];
                for (int k = 0; k < v.h; ++k) {
                    const double d = kPi * ((scale > 0 ? v.h - k : k + 1) - 0.5) / v.h;
                    const double alpha = d >= radius ? 0.0 : d <= radius - edge ? 1.0 : (radius - d) / edge;
                    for (int x : {v.x + 1, v.x + v.w / 3, v.x + v.w - 2}) {
                        const uint8_t* q = &frame[(size_t(v.y + k) * kW + size_t(x)) * 4];
                        // 4:2:0: a chroma sample covers two rows, so the ramp's rows may lean
                        // a little towards their neighbour's alpha.
                        ASSERT_NEAR(q[0], 255.0 * alpha, 6.0) << "view " << i << " row " << k;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace vellara::testing
