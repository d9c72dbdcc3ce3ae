// A frame drawn by the renderer and encoded from the framebuffer it leaves bound comes out
// upright: what the cameras see high above the horizon is at the top of the decoded video.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "media/encode/encoder_slot.h"
#include "media/platform/platform.h"
#include "media/platform/utf16_path.h"
#include "render/engine.h"
#include "render/render_pass.h"
#include "rig/camera_record.h"
#include "synth/media_probe.h"
#include "tests/encode/test_pattern.h"
#include "tests/render/angular_rig.h"
#include "tests/render/nv12_frames.h"
#include "tests/render/test_engine.h"
#include "tests/support/gl_fixture.h"

namespace vellara::encode {
namespace {

// The encoder slot under test: one for the suite, never destroyed, as a session's would be
// at exit.
EncoderSlot& slot() {
    static EncoderSlot* const s = new EncoderSlot;
    return *s;
}

class RenderedFrameTest : public vellara::testing::GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        synth::quietLibavLog();
        ASSERT_EQ(media::startPlatform(), media::kOk);
        engineInit(testEngine(), testRig());
    }
    void TearDown() override {
        slot().deleteEncoder();
        engineClean(testEngine(), testRig());
        media::stopPlatform();
    }
};

TEST_F(RenderedFrameTest, AMarkerSeenAtPlus80DegreesLandsInTheTopRows) {
    constexpr int kW = 256, kH = 128, kImage = 128, kCameras = 3;
    // Angular cameras over the whole sphere: image row r looks at elevation
    // 90 - (r + 0.5) * 180 / kImage degrees. The marker covers 75 to 85 degrees.
    vellara::testing::installRing({kCameras, 2 * pi / kCameras + 0.8, -pi / 2, pi / 2, 0.3, 0.0,
                                   kImage, kImage});
    auto elevationOfRow = [&](int r) { return 90.0 - (r + 0.5) * 180.0 / kImage; };
    const auto frame = vellara::testing::paintedFrame(
        kImage, kImage,
        [&](int, int r) -> uint8_t {
            const double e = elevationOfRow(r);
            return e >= 75 && e <= 85 ? 235 : 60;
        },
        [](int, int) { return std::make_pair<uint8_t, uint8_t>(128, 128); });
    std::vector<vellara::testing::FrameTextures> planes;
    std::vector<uint32_t> names(2 * kCameras + 1);
    for (int i = 0; i < kCameras; ++i) {
        planes.push_back(vellara::testing::uploadFrame(frame));
        names[i] = planes.back().luma.get();
        names[kCameras + i] = planes.back().chroma.get();
    }
    struct Case {
        const char* name;
        float verticalScale;
        bool markerOnTop;
    };
    constexpr Case kCases[] = {{"upright.mp4", 1.0f, true}, {"flipped.mp4", -1.0f, false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string path = testing::testFolder() + "/" + c.name;
        Texture output = vellara::testing::makeOutputTexture(kW, kH);
        names.back() = output.get();
        engineSetInOutput(testEngine(), kW, kH);
        const std::u16string out = *media::utf8ToUtf16(path);
        ASSERT_EQ(slot().initEncoderAtRate(out.c_str(), kW, kH, 1, 0, nullptr, 0, false, FrameRate{30, 1}), 0);
        renderFrame(testEngine(), testRig(), names.data(), 0, c.verticalScale);  // leaves its framebuffer bound
        ASSERT_EQ(slot().encode(), 1);
        ASSERT_EQ(slot().finalizeEncode(), 0);
        slot().deleteEncoder();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);

        // Output row (from the top) of an elevation: +80 degrees is row 7 of 128.
        const int markerRow = static_cast<int>((90.0 - 80.0) / 180.0 * kH);
        const int oppositeRow = kH - 1 - markerRow;
        const int bright = c.markerOnTop ? markerRow : oppositeRow;
        const int dark = c.markerOnTop ? oppositeRow : markerRow;
        int pictures = 0;
        ASSERT_TRUE(synth::decodeVideo(path, false, [&](const synth::DecodedPicture& p) {
                        int checked = 0;
                        for (int x = 0; x < kW; ++x) {
                            // The logo grid draws over the picture: leave its pixels out
                            // (it counts rows from the bottom).
                            if (vellara::testing::nearLogo(x, kH - 1 - bright, 0, kW, kH, c.verticalScale, 3) ||
                                vellara::testing::nearLogo(x, kH - 1 - dark, 0, kW, kH, c.verticalScale, 3))
                                continue;
                            EXPECT_GT(p.luma[bright * kW + x], 190) << "column " << x;
                            EXPECT_LT(p.luma[dark * kW + x], 110) << "column " << x;
                            ++checked;
                        }
                        EXPECT_GT(checked, kW / 2);
                        ++pictures;
                    }).ok());
        EXPECT_EQ(pictures, 1);
    }
}

}  // namespace
}  // namespace vellara::encode
