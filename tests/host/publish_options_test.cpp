// The publishing options: exposure modes, marks and the nadir size, as typed.
#include "host/publish_options.h"

#include <gtest/gtest.h>

namespace vellara::host {
namespace {

// Checks how the publishing options are read from text, without running the program or opening a
// picture. The two parsers return an optional that is empty for an unknown word.
// checkPublishArguments takes all the raw values together, returns an error text that is empty on
// success, and fills the request passed to it.
TEST(PublishOptions, MarksAndModesParse) {
    struct Case {
        const char* text;
        bool ok, logo, bands;
    } const kMarks[] = {
        {"none", true, false, false}, {"all", true, true, true},         {"logo", true, true, false},
        {"bands", true, false, true}, {"logo,bands", true, true, true},  {"bands,logo", true, true, true},
        {"", false, false, false},    {"logo,logo", false, false, false}, {"logo,", false, false, false},
        {"Logo", false, false, false}, {"logo,bands,all", false, false, false},
    };
    // Names must match in lower case. A repeated name, a trailing comma, an empty text, or "all"
    // inside a list refuses the whole text instead of dropping the odd part.
    for (const Case& c : kMarks) {
        SCOPED_TRACE(c.text);
        const auto m = parseMarks(c.text);
        // This has to stop the test on a mismatch, because m is dereferenced below.
        ASSERT_EQ(m.has_value(), c.ok);
        if (!m) continue;
        EXPECT_EQ(m->logo, c.logo);
        EXPECT_EQ(m->bands, c.bands);
    }
    EXPECT_EQ(parseExposureMode("auto"), ExposureMode::Auto);
    EXPECT_EQ(parseExposureMode("fixed"), ExposureMode::Fixed);
    EXPECT_EQ(parseExposureMode("off"), ExposureMode::Off);
    // An empty optional converts to false, which is how an unknown mode shows.
    EXPECT_FALSE(parseExposureMode("on"));
}

TEST(PublishOptions, DefaultsAreCleanOutputWithMatchedExposure) {
    PublishRequest req;
    // Raw arguments nobody has touched must pass, since that is what a command line without these
    // options gives.
    ASSERT_EQ(checkPublishArguments(RawPublishArguments{}, req), "");
    EXPECT_EQ(req.exposure, ExposureMode::Auto);
    EXPECT_FALSE(req.logo);
    EXPECT_FALSE(req.bands);
    EXPECT_TRUE(req.nadir.empty());
    EXPECT_FLOAT_EQ(req.nadirDegrees, 20.0f);
}

TEST(PublishOptions, MistakesSayWhat) {
    struct Case {
        const char* what;
        RawPublishArguments raw;
        const char* error;  // "" for accepted
    };
    // The raw fields are exposure, marks, picture and size. An empty size means not given, which
    // differs from 0.0: the first is accepted without a picture, the second is out of range even
    // with one. The upper limit of 180 is itself allowed.
    const Case kCases[] = {
        {"exposure", {"bright", "none", "", {}}, "unknown exposure \"bright\": use auto, fixed or off"},
        {"marks", {"auto", "grid", "", {}}, "unknown marks \"grid\": use logo, bands, logo,bands, all or none"},
        {"size without a picture", {"auto", "none", "", 30.0},
         "--nadir-size needs a picture to place: give --nadir IMAGE"},
        {"size 0", {"auto", "none", "n.png", 0.0},
         "--nadir-size is the disc's width across, more than 0 and at most 180 degrees"},
        {"size 181", {"auto", "none", "n.png", 181.0},
         "--nadir-size is the disc's width across, more than 0 and at most 180 degrees"},
        {"size 180", {"auto", "none", "n.png", 180.0}, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // A new request for each case, so nothing filled in by an earlier one carries over.
        PublishRequest req;
        EXPECT_EQ(checkPublishArguments(c.raw, req), c.error);
    }
}

}  // namespace
}  // namespace vellara::host
