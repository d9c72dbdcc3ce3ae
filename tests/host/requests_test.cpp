// The stitching commands' arguments: defaults and the messages for mistakes.
#include "host/requests.h"

#include <gtest/gtest.h>

#include <functional>

namespace vellara::host {
namespace {

// Fills in raw command-line arguments, passes them to the checkers and looks at either the checked
// request or the error text. The stitch tests start from one valid set and change a few fields, so
// a refusal can be traced to the change. The preview tests build their own smaller set, since a
// still picture has looser rules for its size. A checker's result holds a value or an error
// message, and the tests assert the value before they read it.
RawStitchArguments validArguments() {
    RawStitchArguments raw;
    raw.rig.project = "rig.pto";
    raw.rig.videos = {"a.mp4", "b.mp4", "c.mp4"};
    raw.output = "out.mp4";
    return raw;
}

TEST(StitchRequest, DefaultsComeFromTheLayoutAndTheExtension) {
    struct Case { const char* layout; const char* output; FrameSize size; Codec codec; };
    // No size or codec is set, so both are derived. One view is 4096 x 2048; `sbs` puts two side
    // by side and doubles the width to 8192, `ou` stacks them and doubles the height to 4096, and
    // `left` keeps a single view. The codec follows the extension.
    const Case kCases[] = {
        {"mono", "out.mp4", {4096, 2048}, Codec::H264},
        {"sbs", "out.mkv", {8192, 2048}, Codec::H264},
        {"ou", "out.wmv", {4096, 4096}, Codec::Wmv1},
        {"left", "out.avi", {4096, 2048}, Codec::Nv12},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.layout);
        RawStitchArguments raw = validArguments();
        raw.rig.layout = c.layout;
        raw.output = c.output;
        auto checked = checkStitchArguments(raw);
        ASSERT_TRUE(checked.value) << checked.error;
        EXPECT_EQ(checked.value->rig.size, c.size);
        EXPECT_EQ(checked.value->codec, c.codec);
        EXPECT_EQ(checked.value->audio.kind, AudioChoice::Kind::FirstWithSound);
        // With neither a frame count nor a duration given, the limit is -1, which can't be
        // confused with a real count because those start at 1.
        EXPECT_EQ(checked.value->maxFrames, -1);
    }
}

TEST(StitchRequest, MistakesAreNamed) {
    struct Case { const char* name; std::function<void(RawStitchArguments&)> edit; const char* words; };
    // Rows that aim at a later rule fill in whatever the earlier ones need: "segment codec" also
    // names a job file, or the missing pair would be reported instead. Inputs count from 0, so
    // with three videos `3` is the first number out of range. Segments count the same way, so
    // `2/2` is refused while `0/2` is well formed.
    const Case kCases[] = {
        {"no project", [](auto& r) { r.rig.project.clear(); }, "no project"},
        {"no videos", [](auto& r) { r.rig.videos.clear(); }, "no input videos"},
        {"no output", [](auto& r) { r.output.clear(); }, "no output"},
        {"layout", [](auto& r) { r.rig.layout = "cube"; }, "unknown layout \"cube\""},
        {"size text", [](auto& r) { r.rig.size = "big"; }, "is not WIDTHxHEIGHT"},
        {"size ratio", [](auto& r) { r.rig.size = "1000x1000"; }, "twice as wide"},
        {"codec", [](auto& r) { r.codec = "vp9"; }, "unknown codec \"vp9\""},
        {"codec container", [](auto& r) { r.codec = "wmv1"; }, "always writes an ASF file"},
        {"audio text", [](auto& r) { r.audio = "first"; }, "input number counted from 0"},
        {"audio range", [](auto& r) { r.audio = "3"; }, "there are 3 inputs"},
        {"copy none", [](auto& r) { r.audio = "none"; r.copyAudio = true; }, "--copy-audio"},
        {"copy wmv1", [](auto& r) { r.output = "out.wmv"; r.copyAudio = true; },
         "the wmv1 codec re-encodes the sound"},
        {"copy nv12", [](auto& r) { r.output = "out.avi"; r.copyAudio = true; },
         "the nv12 codec re-encodes the sound"},
        {"frames and duration", [](auto& r) { r.frames = 5; r.duration = 1.0; }, "not both"},
        {"frames 0", [](auto& r) { r.frames = 0; }, "--frames must be at least 1"},
        {"duration 0", [](auto& r) { r.duration = 0.0; }, "--duration must be more"},
        {"start", [](auto& r) { r.rig.start = -0.5; }, "start time"},
        {"sync short", [](auto& r) { r.rig.syncSeconds = 0.5; }, "--sync needs at least 1"},
        // A segment follows its job's plan.
        {"segment alone", [](auto& r) { r.segment = "0/2"; }, "--segment and --job go together"},
        {"job alone", [](auto& r) { r.jobFile = "job.json"; }, "--segment and --job go together"},
        {"segment text", [](auto& r) { r.segment = "2/2"; r.jobFile = "job.json"; }, "--segment takes K/N"},
        {"segment codec", [](auto& r) { r.output = "out.avi"; r.segment = "0/2"; r.jobFile = "j"; },
         "only h264 videos can be made in segments"},
        {"segment length", [](auto& r) { r.frames = 3; r.segment = "0/2"; r.jobFile = "j"; },
         "takes its length, its shifts and its sound from the job"},
        {"segment sync", [](auto& r) { r.rig.syncSeconds = 2.0; r.segment = "0/2"; r.jobFile = "j"; },
         "takes its length, its shifts and its sound from the job"},
        // A resume continues a whole stitch's H.264 output.
        {"resume segment", [](auto& r) { r.resume = true; r.segment = "0/2"; r.jobFile = "j"; },
         "--resume continues a stitch of its own"},
        {"resume avi", [](auto& r) { r.resume = true; r.output = "out.avi"; }, "--resume continues h264 outputs"},
        {"resume wmv", [](auto& r) { r.resume = true; r.output = "out.wmv"; }, "--resume continues h264 outputs"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // A fresh set for each row keeps one row's mistake out of the next.
        RawStitchArguments raw = validArguments();
        c.edit(raw);
        auto checked = checkStitchArguments(raw);
        EXPECT_FALSE(checked.value.has_value());
        EXPECT_NE(checked.error.find(c.words), std::string::npos) << checked.error;
    }
}

TEST(StitchRequest, ChosenValuesArePassedOn) {
    RawStitchArguments raw = validArguments();
    raw.rig.layout = "sbs";
    // For side by side the whole picture is four times as wide as high: 1920 x 480 holds two views
    // of 960 x 480.
    raw.rig.size = "1920x480";
    raw.rig.flip = true;
    raw.rig.syncSeconds = 4.0;
    raw.rig.start = 1.25;
    raw.codec = "h264";
    // The last of the three inputs, the highest number accepted.
    raw.audio = "2";
    raw.copyAudio = true;
    raw.halfRate = true;
    raw.frames = 12;
    auto checked = checkStitchArguments(raw);
    ASSERT_TRUE(checked.value) << checked.error;
    // A reference into `checked`, which has to outlive it.
    const StitchRequest& r = *checked.value;
    EXPECT_EQ(r.rig.layout, Layout::SideBySide);
    EXPECT_EQ(r.rig.size, (FrameSize{1920, 480}));
    EXPECT_TRUE(r.rig.flip);
    ASSERT_TRUE(r.rig.syncSeconds);
    EXPECT_FLOAT_EQ(*r.rig.syncSeconds, 4.0f);
    EXPECT_DOUBLE_EQ(r.rig.start, 1.25);
    EXPECT_EQ(r.audio.kind, AudioChoice::Kind::Input);
    EXPECT_EQ(r.audio.input, 2);
    EXPECT_TRUE(r.copyAudio);
    EXPECT_TRUE(r.halfRate);
    EXPECT_EQ(r.maxFrames, 12);
}

}  // namespace
}  // namespace vellara::host

namespace vellara::host {
namespace {

TEST(PreviewRequest, StillPicturesNeedOnlyTwoToOneViews) {
    RawPreviewArguments raw;
    raw.rig.project = "rig.pts";
    raw.rig.videos = {"a.mp4"};
    raw.rig.start = 1.5;
    raw.output = "frame.png";
    raw.rig.size = "962x481";  // odd height: fine for a PNG, not for a 4:2:0 video
    auto checked = checkPreviewArguments(raw);
    ASSERT_TRUE(checked.value) << checked.error;
    EXPECT_EQ(checked.value->rig.size, (FrameSize{962, 481}));
    EXPECT_DOUBLE_EQ(checked.value->rig.start, 1.5);

    // The rig is reused unchanged, so the odd height of 481 that the preview accepted is what the
    // stitch refuses.
    RawStitchArguments stitch;
    stitch.rig = raw.rig;
    stitch.output = "out.mp4";
    EXPECT_NE(checkStitchArguments(stitch).error.find("even width and height"), std::string::npos);

    // Both sides are even here, so the refusal comes from the ratio of 1 to 1.
    raw.rig.size = "960x960";
    EXPECT_NE(checkPreviewArguments(raw).error.find("twice as wide"), std::string::npos);
    // The bad size is cleared along with the output, so the missing output is the mistake left to
    // report.
    raw.rig.size.clear();
    raw.output.clear();
    EXPECT_NE(checkPreviewArguments(raw).error.find("no output file"), std::string::npos);
}

TEST(PreviewRequest, TheOutputIsNamedAsAPng) {
    struct Case { const char* output; bool accepted; };
    // The ending is compared without regard to case, and it must be the last one of the file name:
    // `png/frame` has it just in the folder, and `frame.png.mp4` has another behind it. The dot in
    // `dir.v2` does no harm.
    const Case kCases[] = {
        {"frame.png", true},
        {"dir.v2/FRAME.PNG", true},
        {"frame.jpg", false},
        {"frame", false},
        {"png/frame", false},
        {"frame.png.mp4", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.output);
        RawPreviewArguments raw;
        raw.rig.project = "rig.pto";
        raw.rig.videos = {"a.mp4"};
        raw.output = c.output;
        auto checked = checkPreviewArguments(raw);
        EXPECT_EQ(checked.value.has_value(), c.accepted) << checked.error;
        if (!c.accepted) {
            EXPECT_NE(checked.error.find("ending in .png"), std::string::npos) << checked.error;
        }
    }
}

}  // namespace
}  // namespace vellara::host
