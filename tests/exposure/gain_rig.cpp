// Planted gains on the synthetic rig's pictures, applied in linear light.
#include "tests/exposure/gain_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "exposure/linear_light.h"
#include "synth/media_writer.h"
#include "synth/scene.h"

namespace vellara::testing {

// Renders the synthetic rig's cameras, applies planted gains to them and delivers the result
// either as I420 pictures in memory or as video files with a project beside them. Both routes pass
// through withGains before the conversion to YUV, so a gain acts on light as an exposure change
// would. The in-memory route has one gain set per camera, while the file route asks for gains
// frame by frame. For checking, bandPsnr compares a stitched frame with the scene rendered
// directly, without gains.
synth::RgbImage withGains(const synth::RgbImage& image, const ChannelGains& g) {
    synth::RgbImage out = image;
    for (synth::Rgb& p : out.pixels) {
        // The encoding is not linear, so multiplying the encoded value would not scale the light
        // by g.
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
        // A list shorter than the rig leaves the remaining cameras at the default gains, so an
        // empty list plants none.
        const ChannelGains g = size_t(i) < gains.size() ? gains[size_t(i)] : ChannelGains{};
        out.yuv.emplace_back(rig.size, rig.size, 1, 1);
        synth::rgbToPlanes(withGains(rgb, g), out.yuv.back().planes());
    }
    // Runs after all pictures are stored, because the plane pointers refer to buffers owned by
    // out.yuv. That vector must outlive every use of out.pictures.
    for (synth::YuvPicture& y : out.yuv) {
        VellaraPicture p{};
        p.format = VELLARA_PICTURE_I420;
        p.width = y.width;
        p.height = y.height;
        p.planes[0] = y.y.data();
        p.planes[1] = y.u.data();
        p.planes[2] = y.v.data();
        p.strides[0] = y.width;
        // Rounds up for odd widths: 320 gives 160, 321 gives 161.
        p.strides[1] = p.strides[2] = (y.width + 1) / 2;
        out.pictures.push_back(p);
    }
    return out;
}

std::string writeGainRigFiles(const synth::FisheyeRig& rig, const std::string& dir,
                              const PlantedGains& gains, synth::RigFiles& files) {
    std::filesystem::create_directories(dir);
    files = synth::RigFiles{};
    std::vector<std::string> names;
    for (int i = 0; i < rig.cameras; ++i) names.push_back("cam" + std::to_string(i) + ".mp4");
    files.project = dir + "/rig.pto";
    // The names carry no folder, as the videos are written beside the project. The temporary
    // stream closes at the end of the statement, which flushes the file.
    std::ofstream(files.project) << synth::ptoText(rig, names);
    const synth::Scene scene(rig.scene);
    for (int i = 0; i < rig.cameras; ++i) {
        const synth::RgbImage rgb = synth::renderFisheye(scene, synth::rigCamera(rig, i), rig.supersample);
        synth::VideoTrack video;
        video.width = video.height = rig.size;
        video.frameRate = rig.frameRate;
        // Rounds to the nearest frame: 2 seconds at 29.97 frames a second is 59.94, so 60 frames.
        video.frameCount = int64_t(std::lround(rig.seconds * rig.frameRate.value()));
        video.crf = rig.crf;
        // Gains that no caller should plant, so the first frame always fills picture.
        ChannelGains last{-1, -1, -1};
        synth::YuvPicture picture;
        auto paint = [&](int64_t k, const synth::YuvPlanes& out) {
            const ChannelGains g = gains(i, k);
            // The view is still, so it is converted again only when the gains change; other frames
            // copy the stored planes.
            if (g.r != last.r || g.g != last.g || g.b != last.b) {
                picture = synth::YuvPicture(out.width, out.height, out.chromaShiftX, out.chromaShiftY);
                synth::rgbToPlanes(withGains(rgb, g), picture.planes());
                last = g;
            }
            const synth::YuvPlanes src = picture.planes();
            for (int p = 0; p < 3; ++p) {
                const int w = p == 0 ? out.width : out.chromaWidth(), h = p == 0 ? out.height : out.chromaHeight();
                // Copied row by row because the encoder's planes may have a different stride.
                for (int y = 0; y < h; ++y)
                    std::copy(src.data[p] + y * src.stride[p], src.data[p] + y * src.stride[p] + w,
                              out.data[p] + y * out.stride[p]);
            }
        };
        const std::string path = dir + "/" + names[size_t(i)];
        const synth::Status s = synth::writeMedia(path, video, paint, std::nullopt);
        if (!s.ok()) return s.error();
        files.videos.push_back(path);
    }
    return {};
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
            // Narrows the coverage mask to 64 to 71 degrees on both sides of the horizon. At a
            // height of 256 a row spans about 0.7 degrees, so some ten rows count on each side.
            if (!(e > 64.0 && e < 71.0)) mask[size_t(y) * size_t(width) + size_t(x)] = false;
        }
    }
    return synth::psnr(got, want, mask);
}

std::string writeRigProject(const synth::FisheyeRig& rig) {
    // Null outside a running test, so this may only be called from within one. The suite and test
    // names give each test its own folder.
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string dir = ::testing::TempDir() + "vellara_gains_" + info->test_suite_name() +
                            "_" + info->name();
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/rig.pto";
    std::ofstream(path) << synth::ptoText(rig, {});
    return path;
}

}  // namespace vellara::testing
