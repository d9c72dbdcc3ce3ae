// Planted gains on the synthetic rig's pictures, applied in linear light.
#include "tests/exposure/gain_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "exposure/linear_light.h"
#include "synth/scene.h"

namespace vellara::testing {

synth::RgbImage withGains(const synth::RgbImage& image, const ChannelGains& g) {
    synth::RgbImage out = image;
    for (synth::Rgb& p : out.pixels) {
        p.r = float(encodeLinear(decodeToLinear(p.r) * g.r));
        p.g = float(encodeLinear(decodeToLinear(p.g) * g.g));
        p.b = float(encodeLinear(decodeToLinear(p.b) * g.b));
    }
    return out;
}

GainRigPictures renderGainRig(const synth::FisheyeRig& rig, const std::vector<ChannelGains>& gains) {
    GainRigPictures out;
    const synth::Scene scene(rig.scene);
    out.yuv.reserve(size_t(rig.cameras));
    for (int i = 0; i < rig.cameras; ++i) {
        const synth::RgbImage rgb = synth::renderFisheye(scene, synth::rigCamera(rig, i), rig.supersample);
        const ChannelGains g = size_t(i) < gains.size() ? gains[size_t(i)] : ChannelGains{};
        out.yuv.emplace_back(rig.size, rig.size, 1, 1);
        synth::rgbToPlanes(withGains(rgb, g), out.yuv.back().planes());
    }
    for (synth::YuvPicture& y : out.yuv) {
        VellaraPicture p{};
        p.format = VELLARA_PICTURE_I420;
        p.width = y.width;
        p.height = y.height;
        p.planes[0] = y.y.data();
        p.planes[1] = y.u.data();
        p.planes[2] = y.v.data();
        p.strides[0] = y.width;
        p.strides[1] = p.strides[2] = (y.width + 1) / 2;
        out.pictures.push_back(p);
    }
    return out;
}

double bandPsnr(const synth::FisheyeRig& rig, const std::vector<uint8_t>& rgba, int width, int height) {
    const synth::RgbImage want = synth::renderEquirect(synth::Scene(rig.scene), width, height);
    std::vector<bool> mask = synth::rigCoverage(rig, width, height);
    synth::RgbImage got(width, height);
    for (int y = 0; y < height; ++y) {
        const double e = std::fabs(synth::degrees(synth::equirectElevation(y, height)));
        for (int x = 0; x < width; ++x) {
            const uint8_t* q = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
            got.at(x, y) = {q[0] / 255.0f, q[1] / 255.0f, q[2] / 255.0f};
            if (!(e > 64.0 && e < 71.0)) mask[size_t(y) * size_t(width) + size_t(x)] = false;
        }
    }
    return synth::psnr(got, want, mask);
}

std::string writeRigProject(const synth::FisheyeRig& rig) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string dir = ::testing::TempDir() + "vellara_gains_" + info->test_suite_name() +
                            "_" + info->name();
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/rig.pto";
    std::ofstream(path) << synth::ptoText(rig, {});
    return path;
}

}  // namespace vellara::testing
