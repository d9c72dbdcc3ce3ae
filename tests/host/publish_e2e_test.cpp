// The publishing options of `vellara preview` and `stitch` run as a user runs them: the marks
// off by default and back on request, the nadir patch at the pole, and their refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

#include "host/nadir_image.h"
#include "host/png_writer.h"
#include "synth/scene.h"
#include "tests/exposure/gain_rig.h"
#include "tests/host/e2e_support.h"

namespace vellara::testing {
namespace {

namespace fs = std::filesystem;
// Runs the real program on a small synthetic camera rig and judges the pictures it writes, or the
// message and exit code when it refuses. The fixture writes the rig's project and videos into a
// folder of its own before each test, and preview() turns a list of extra options into decoded
// pixels. Tests then compare such pictures with each other or with the scene, so a change is
// measured against a run that differs only in its options. The whole suite runs once per renderer.
constexpr int kW = 512, kH = 256;

// The parameter is the renderer's name, handed unchanged to --renderer.
class PublishProgram : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        // A small, short rig keeps the test quick, since each picture costs a full run of the
        // program.
        dir_ = testFolder();
        rig_.size = 192;
        rig_.seconds = 0.4;
        rig_.supersample = 1;
        rig_.indexPanels = false;
        ASSERT_EQ(writeRig(dir_ / "rig", rig_, files_), "");
    }
    void TearDown() override {
        // A failed test keeps its folder, so the pictures and the rig can be looked at afterwards.
        if (!HasFailure()) fs::remove_all(dir_);
    }

    // The extra options go in before the videos, which are the positional arguments and close the
    // list.
    std::vector<std::string> previewArgs(const std::string& png, std::vector<std::string> extra) {
        std::vector<std::string> args{"preview", "--renderer", GetParam(), "--project", files_.project,
                                      "--output", png, "--size", std::to_string(kW) + "x" + std::to_string(kH)};
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), files_.videos.begin(), files_.videos.end());
        return args;
    }

    // The preview's pixels (RGBA, row 0 the zenith), or empty when the run failed.
    std::vector<uint8_t> preview(const char* name, std::vector<std::string> extra) {
        const std::string png = (dir_ / name).string();
        const ProgramRun run = runVellara(previewArgs(png, std::move(extra)));
        // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and so cannot
        // stand in a function that returns one. The test goes on with whatever pixels could be
        // read.
        EXPECT_EQ(run.exitCode, 0) << run.err;
        host::RgbaImage im;
        EXPECT_EQ(host::readNadirImage(png, im), "");
        return im.rgba;
    }

    double bandPsnr(const std::vector<uint8_t>& rgba) const {
        // The full qualification is needed: inside the class the plain name finds this member,
        // which takes one argument and hides the free function.
        return vellara::testing::bandPsnr(rig_, rgba, kW, kH);
    }

    fs::path dir_;
    synth::FisheyeRig rig_;
    synth::RigFiles files_;
};

// Counts the pixels whose red, green or blue differ at all; alpha is ignored. Only the length both
// pictures share is walked, so a difference in size adds nothing to the count.
int differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int n = 0;
    // Adding 3 to i, instead of taking 3 from size(), keeps an empty vector from wrapping the
    // unsigned size around.
    for (size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4)
        n += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
    return n;
}

TEST_P(PublishProgram, MarksAreOffByDefaultAndComeBackOnRequest) {
    const std::vector<uint8_t> clean = preview("clean.png", {});
    const std::vector<uint8_t> logo = preview("logo.png", {"--marks", "logo"});
    const std::vector<uint8_t> bands = preview("bands.png", {"--marks", "bands"});
    const std::vector<uint8_t> all = preview("all.png", {"--marks", "all"});
    const std::vector<uint8_t> both = preview("both.png", {"--marks", "bands,logo"});
    // The measurements below assume a full frame of 512 x 256 pixels at 4 bytes each, so stop here
    // if the picture is anything else.
    ASSERT_EQ(clean.size(), size_t(kW) * kH * 4);

    // The clean output shows the scene in the band rows; the bands bring their rows back.
    EXPECT_GE(bandPsnr(clean), 28.0);
    // PSNR is in decibels, so a drop of 10 means at least ten times the mean squared error against
    // the scene in those rows.
    EXPECT_LT(bandPsnr(bands), bandPsnr(clean) - 10.0);
    // The logo grid: 24 logos of about 40 x 10 pixels over the frame (their rows of logos at
    // 67.5 degrees lie in the bands, so the bands' rows are compared without them).
    EXPECT_GT(differing(clean, logo), kW * kH / 100);
    // The order of the names in the list makes no difference, and naming both equals "all", to the
    // pixel.
    EXPECT_EQ(differing(all, both), 0);
    // The threshold is one percent of the frame, 1310 pixels. Logos of the size given above cover
    // about 24 * 40 * 10 = 9600, so it is passed with room to spare.
    EXPECT_GT(differing(all, bands), kW * kH / 100);
}

TEST_P(PublishProgram, TheNadirPictureCoversThePoleUpToItsEdge) {
    const std::string white = (dir_ / "white.png").string();
    // Every byte is 255, so the picture is opaque white whichever order the channels are read in.
    std::vector<uint8_t> bgra(32 * 32 * 4, 255);
    ASSERT_EQ(host::writePng(white, bgra.data(), 32, 32), "");
    const std::vector<uint8_t> plain = preview("plain.png", {});
    for (bool flip : {false, true}) {
        SCOPED_TRACE(flip ? "flipped" : "upright");
        // The size is the disc's width across, so 40 degrees reach 20 degrees out from the pole.
        std::vector<std::string> extra{"--nadir", white, "--nadir-size", "40"};
        if (flip) extra.push_back("--flip");
        const std::vector<uint8_t> patched = preview(flip ? "nadir_flip.png" : "nadir.png", extra);
        // Outside the disc a flipped picture can only be compared with a flipped one without the
        // patch.
        const std::vector<uint8_t> base = flip ? preview("plain_flip.png", {"--flip"}) : plain;
        ASSERT_EQ(patched.size(), size_t(kW) * kH * 4);
        for (int y = 0; y < kH; ++y) {
            // Degrees from the nadir of row y: the bottom row's side upright, the top's flipped.
            const double d = 180.0 * ((flip ? y : kH - 1 - y) + 0.5) / kH;
            // The first and last columns are neighbours across the picture's seam, so the disc is
            // checked there as well as in the middle of a row.
            for (int x : {0, kW / 3, kW - 1}) {
                const size_t i = (size_t(y) * kW + size_t(x)) * 4;
                // Within a degree of the rim, the CPU renderer's 4:2:0 chroma mixes each row
                // with its neighbour.
                if (d < 19.0) {
                    // Row centres lie 180 / 256 = 0.70 degrees apart, so 27 rows fall inside 19
                    // degrees, the outermost at 26.5 * 0.70 = 18.6.
                    EXPECT_GE(patched[i], 245) << "row " << y;
                    EXPECT_GE(patched[i + 2], 245) << "row " << y;
                } else if (d > 21.0) {
                    EXPECT_EQ(patched[i], base[i]) << "row " << y;
                }
            }
        }
    }
}

// Exit code 1 stands for a picture that cannot be used and 2 for a mistake in the arguments.
// Arguments are judged first: the size of 200 degrees comes with an unreadable picture and still
// ends in 2.
TEST_P(PublishProgram, RefusalsComeBeforeAnyFrame) {
    const std::string out = (dir_ / "out.mp4").string();
    const std::string text = (dir_ / "notes.png").string(), empty = (dir_ / "empty.jpg").string();
    std::ofstream(text) << "not a picture\n";
    // Creates an empty file. The braces matter: with parentheses this statement would declare a
    // stream variable named empty.
    std::ofstream{empty};
    // The small size and the two frames keep the run short should a refusal fail to come.
    auto stitch = [&](std::vector<std::string> extra) {
        std::vector<std::string> args{"stitch", "--renderer", GetParam(), "--project", files_.project,
                                      "--output", out, "--size", "256x128", "--frames", "2"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), files_.videos.begin(), files_.videos.end());
        return args;
    };
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::string words;
    };
    const Case kCases[] = {
        {"missing nadir", stitch({"--nadir", (dir_ / "none.png").string()}), 1,
         "the nadir picture cannot be used: cannot open " + (dir_ / "none.png").string()},
        {"nadir not a picture", stitch({"--nadir", text}), 1, "the nadir picture cannot be used"},
        {"empty nadir", stitch({"--nadir", empty}), 1, "the nadir picture cannot be used"},
        {"size without nadir", stitch({"--nadir-size", "30"}), 2, "--nadir-size needs a picture"},
        {"nadir size", stitch({"--nadir", text, "--nadir-size", "200"}), 2, "at most 180 degrees"},
        {"exposure", stitch({"--exposure", "bright"}), 2, "unknown exposure \"bright\""},
        {"marks", stitch({"--marks", "grid"}), 2, "unknown marks \"grid\""},
        {"preview nadir", previewArgs((dir_ / "p.png").string(), {"--nadir", empty}), 1,
         "the nadir picture cannot be used"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = runVellara(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE(run.err.find(c.words), std::string::npos) << run.err;
    }
    // A refused run must not leave an output behind, not even an empty one.
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(dir_ / "p.png"));
}

// The lambda names each instance after its renderer, so one can be picked by a filter ending in
// /cpu or /gl.
INSTANTIATE_TEST_SUITE_P(Renderers, PublishProgram, ::testing::Values("cpu", "gl"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace vellara::testing
