// Layouts, sizes, codecs and containers of the stitching commands.
#include "host/stitch_options.h"

#include <gtest/gtest.h>

namespace vellara::host {
namespace {

// The numbers are pinned as well as the names because the test casts the layout to an int32_t.
// Each name must also survive the way back through layoutName, so parser and printer have to
// change together.
TEST(StitchOptions, LayoutNamesMapToTheEngineNumbers) {
    struct Case { const char* text; int32_t value; };
    constexpr Case kCases[] = {{"mono", 0}, {"sbs", 1}, {"ou", 2}, {"left", 3}, {"right", 4}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        auto layout = parseLayout(c.text);
        ASSERT_TRUE(layout.has_value());
        EXPECT_EQ(static_cast<int32_t>(*layout), c.value);
        EXPECT_EQ(layoutName(*layout), c.text);
    }
    // Matching is exact: capitals, a trailing space and the bare number "0" are refused, although
    // 0 is the value behind "mono".
    for (const char* bad : {"", "Mono", "stereo", "0", "sbs "}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parseLayout(bad).has_value());
    }
}

// A view is the picture for one eye. Side by side halves the width (8192 / 2 = 4096) and
// over-under halves the height (4096 / 2 = 2048), so every default leaves a 4096x2048 view.
TEST(StitchOptions, DefaultSizesGiveTwoToOneViews) {
    struct Case { Layout layout; FrameSize size; FrameSize view; };
    constexpr Case kCases[] = {
        {Layout::Mono, {4096, 2048}, {4096, 2048}},
        {Layout::SideBySide, {8192, 2048}, {4096, 2048}},
        {Layout::OverUnder, {4096, 4096}, {4096, 2048}},
        {Layout::Left, {4096, 2048}, {4096, 2048}},
        {Layout::Right, {4096, 2048}, {4096, 2048}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(static_cast<int>(c.layout));
        EXPECT_EQ(defaultOutputSize(c.layout), c.size);
        EXPECT_EQ(viewSize(c.layout, c.size), c.view);
        // A default must pass the same check as a size the user types, or a run without a size
        // would be refused.
        EXPECT_FALSE(outputSizeProblem(c.layout, Codec::H264, c.size).has_value());
    }
}

TEST(StitchOptions, FrameSizeText) {
    struct Case { const char* text; bool ok; int32_t w, h; };
    // Both numbers must be present, positive and free of stray characters, with x or X between
    // them. 99999999999 does not fit an int32_t and must be refused rather than wrapped to some
    // smaller width.
    constexpr Case kCases[] = {
        {"4096x2048", true, 4096, 2048}, {"960X480", true, 960, 480},
        {"4096", false, 0, 0},           {"x2048", false, 0, 0},
        {"4096x", false, 0, 0},          {"0x100", false, 0, 0},
        {"-2x100", false, 0, 0},         {"12ax6", false, 0, 0},
        {"99999999999x2", false, 0, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        auto size = parseFrameSize(c.text);
        // ASSERT leaves the test on a mismatch, so the dereference below never touches an empty
        // optional.
        ASSERT_EQ(size.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(*size, (FrameSize{c.w, c.h}));
        }
    }
}

TEST(StitchOptions, CodecFollowsTheExtension) {
    struct Case { const char* path; Codec codec; };
    // Case does not matter, and only a dot in the last path component counts: "dir.avi/out" has no
    // extension and gets H264, while "a/b.c/x.Avi" gets Nv12.
    constexpr Case kCases[] = {
        {"out.mp4", Codec::H264},       {"out.MKV", Codec::H264},   {"out.mov", Codec::H264},
        {"out.asf", Codec::Wmv1},       {"OUT.WMV", Codec::Wmv1},   {"out.avi", Codec::Nv12},
        {"dir.avi/out", Codec::H264},   {"noext", Codec::H264},     {"a/b.c/x.Avi", Codec::Nv12},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(codecForPath(c.path), c.codec);
        // The codec the extension picks always fits that extension.
        EXPECT_FALSE(codecPathProblem(c.codec, c.path).has_value());
    }
}

TEST(StitchOptions, CodecsWithAFixedContainerRefuseOtherExtensions) {
    struct Case { Codec codec; const char* path; bool refused; };
    // A missing extension is refused for Nv12 just like a wrong one.
    constexpr Case kCases[] = {
        {Codec::Wmv1, "out.mp4", true},  {Codec::Wmv1, "out.avi", true},
        {Codec::Wmv1, "out.wmv", false}, {Codec::Wmv1, "out.ASF", false},
        {Codec::Nv12, "out.mkv", true},  {Codec::Nv12, "out", true},
        {Codec::Nv12, "out.avi", false}, {Codec::H264, "out.mkv", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.path);
        auto problem = codecPathProblem(c.codec, c.path);
        EXPECT_EQ(problem.has_value(), c.refused);
        if (problem) {
            // The refusal has to name the container the codec needs, so the user knows what to
            // change.
            EXPECT_NE(problem->find(c.codec == Codec::Wmv1 ? "ASF" : "AVI"), std::string::npos);
        }
    }
}

TEST(StitchOptions, OutputSizesThatDoNotSuitTheLayoutAreRefused) {
    struct Case { Layout layout; Codec codec; FrameSize size; const char* words; };
    // The ratio is judged on one view: 4096x2048 side by side leaves 2048x2048, and over-under
    // leaves 4096x1024. An odd 8193 cannot be split into two equal views. 1922x961 is exactly two
    // to one, so only the even-height rule of Nv12 can refuse it.
    const Case kCases[] = {
        {Layout::Mono, Codec::H264, {4096, 4096}, "twice as wide"},
        {Layout::Mono, Codec::H264, {4095, 2048}, "twice as wide"},
        {Layout::SideBySide, Codec::H264, {4096, 2048}, "twice as wide"},
        {Layout::SideBySide, Codec::H264, {8193, 2048}, "width must be even"},
        {Layout::OverUnder, Codec::H264, {4096, 2048}, "twice as wide"},
        {Layout::OverUnder, Codec::H264, {4096, 4095}, "height must be even"},
        {Layout::Mono, Codec::Nv12, {1922, 961}, "even width and height"},
        {Layout::Left, Codec::H264, {0, 0}, "positive"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.words);
        auto problem = outputSizeProblem(c.layout, c.codec, c.size);
        ASSERT_TRUE(problem.has_value());
        EXPECT_NE(problem->find(c.words), std::string::npos) << *problem;
    }
    // Accepted counterparts: both sizes split into two views of 960x480.
    EXPECT_FALSE(outputSizeProblem(Layout::OverUnder, Codec::H264, {960, 960}).has_value());
    EXPECT_FALSE(outputSizeProblem(Layout::SideBySide, Codec::Wmv1, {1920, 480}).has_value());
}

TEST(StitchOptions, SphericalMetadataContainers) {
    struct Case { const char* path; bool carries; };
    // Only MP4 and MKV count, in either case; MOV is refused despite its kinship with MP4.
    constexpr Case kCases[] = {{"a.mp4", true}, {"a.MKV", true}, {"a.mov", false},
                               {"a.asf", false}, {"a.avi", false}, {"a", false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(containerCarriesSphericalMetadata(c.path), c.carries);
    }
}

TEST(StitchOptions, AudioChoice) {
    auto none = parseAudioChoice("none");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->kind, AudioChoice::Kind::None);
    // The number is kept as typed, with no shift by one: "2" gives input 2.
    auto third = parseAudioChoice("2");
    ASSERT_TRUE(third);
    EXPECT_EQ(third->kind, AudioChoice::Kind::Input);
    EXPECT_EQ(third->input, 2);
    for (const char* bad : {"-1", "x", "1.5", "", "None"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parseAudioChoice(bad).has_value());
    }
}

TEST(StitchOptions, DurationInFrames) {
    struct Case { double seconds, rate; int64_t frames; };
    // The product is rounded to the nearest frame: 10 s at 30000/1001 is 299.7 and gives 300,
    // while 0.01 s at 30 is 0.3 and gives 0. A negative duration or a zero rate gives 0 too.
    constexpr Case kCases[] = {
        {2.0, 30.0, 60}, {1.0, 15.0, 15}, {10.0, 30000.0 / 1001.0, 300},
        {0.01, 30.0, 0}, {-1.0, 30.0, 0}, {1.0, 0.0, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(framesForDuration(c.seconds, c.rate), c.frames);
    }
}

}  // namespace
}  // namespace vellara::host
