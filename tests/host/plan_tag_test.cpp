// The plan's tag: every setting that decides the frames changes the hash, the output's name
// and the measured sound start do not, and the comment reads back exactly or not at all.
#include "host/plan_tag.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

namespace vellara::host {
namespace {

// Compares hashes of plans that differ in one setting and checks the text forms of the tag. A plan
// here is a request paired with the job made from it, because `planHash` takes both. The
// parameterized suite copies the base plan, applies one edit and expects another hash, while a
// plain test edits the fields that must not count. The remaining tests write and parse the comment
// and derive the path of the rest file.
struct Plan {
    StitchRequest request;
    JobPlan job;
};

// Values that stand in both halves, such as the output and the size 960 x 480, are set alike here.
// An edit that changes one of them has to change both halves to keep the pair consistent.
Plan basePlan() {
    Plan p;
    p.request.rig.project = "rig.pto";
    p.request.rig.videos = {"a.mp4", "b.mp4"};
    p.request.rig.size = {960, 480};
    p.request.output = "pano.mp4";
    p.job.output = "pano.mp4";
    p.job.frames = 150;
    p.job.outputRate = 30;
    p.job.size = {960, 480};
    p.job.renderer = "cpu";
    p.job.shifts = {0.1f, 0.0f};
    p.job.sound = JobSound{"a.mp4", 0.2, false};
    return p;
}

// One row of the suite: `what` serves both as the failure message and, after cleaning, as the
// test's name, so it must stay unique among the rows.
struct Change {
    const char* what;
    std::function<void(Plan&)> apply;
};

class PlanHashChange : public ::testing::TestWithParam<Change> {};

TEST_P(PlanHashChange, GivesAnotherHash) {
    const Plan base = basePlan();
    Plan changed = base;
    GetParam().apply(changed);
    EXPECT_NE(planHash(changed.request, changed.job), planHash(base.request, base.job)) << GetParam().what;
}

// Settings held by both halves are edited in both, so these rows don't show which half feeds the
// hash. The shift moves from 0.1 to 0.1001, so a hash that rounded shifts to three decimals would
// fail here.
INSTANTIATE_TEST_SUITE_P(
    Settings, PlanHashChange,
    ::testing::Values(
        Change{"an input", [](Plan& p) { p.request.rig.videos[1] = "c.mp4"; }},
        Change{"the inputs' order", [](Plan& p) { std::swap(p.request.rig.videos[0], p.request.rig.videos[1]); }},
        Change{"the project", [](Plan& p) { p.request.rig.project = "other.pto"; }},
        Change{"the size", [](Plan& p) { p.request.rig.size = p.job.size = {1024, 512}; }},
        Change{"the layout", [](Plan& p) { p.request.rig.layout = p.job.layout = Layout::OverUnder; }},
        Change{"flip", [](Plan& p) { p.request.rig.flip = p.job.flip = true; }},
        Change{"the codec", [](Plan& p) { p.request.codec = Codec::Wmv1; }},
        Change{"the rate", [](Plan& p) { p.job.outputRate = 25; }},
        Change{"half rate", [](Plan& p) { p.request.halfRate = p.job.halfRate = true; }},
        Change{"the start", [](Plan& p) { p.request.rig.start = p.job.start = 0.5; }},
        Change{"a shift", [](Plan& p) { p.job.shifts[0] = 0.1001f; }},
        Change{"the frame count", [](Plan& p) { p.job.frames = 149; }},
        Change{"the renderer", [](Plan& p) { p.job.renderer = "gl"; }},
        Change{"the sound's file", [](Plan& p) { p.job.sound->path = "b.mp4"; }},
        Change{"no sound", [](Plan& p) { p.job.sound.reset(); }},
        Change{"copied sound", [](Plan& p) { p.job.sound->copy = true; }},
        Change{"the exposure", [](Plan& p) { p.request.rig.publish.exposure = ExposureMode::Off; }},
        Change{"the marks", [](Plan& p) { p.request.rig.publish.logo = true; }},
        Change{"the nadir", [](Plan& p) { p.request.rig.publish.nadir = "nadir.png"; }}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in parameter names, so "the
        // inputs' order" becomes "the_inputs__order".
        std::string name = info.param.what;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST(PlanHash, IgnoresTheOutputsNameTheSoundStartAndTheGains) {
    const Plan base = basePlan();
    Plan other = base;
    other.request.output = other.job.output = "elsewhere/pano.mp4";
    other.job.sound->start = 0.7;
    other.job.gains = {{1.1f, 1.0f, 0.9f}, {1.0f, 1.0f, 1.0f}};
    EXPECT_EQ(planHash(other.request, other.job), planHash(base.request, base.job));
    // Sixteen characters is also the hash length the comment's parser insists on: the 15-digit
    // text below is refused.
    EXPECT_EQ(planHash(base.request, base.job).size(), 16u);
}

TEST(PlanComment, ReadsBackWhatWasWritten) {
    // The start has more digits than default stream formatting keeps, and it is compared with
    // `EXPECT_EQ`, so the text must carry enough digits to restore the identical double.
    const PlanComment c{"0123456789abcdef", 572, 0.63333332538604736};
    const auto back = parsePlanComment(formatPlanComment(c));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->hash, c.hash);
    EXPECT_EQ(back->frames, c.frames);
    EXPECT_EQ(back->soundStart, c.soundStart);
}

// Most rows spoil one part of a well-formed comment: a missing sound start, a `g` among the hex
// digits, a hash one digit short, a negative count, a wrong keyword, or text after the end.
TEST(PlanComment, RefusesOtherText) {
    for (const char* text : {"", "plan 5f3a", "vellara plan 0123456789abcdef frames 10",
                             "vellara plan 0123456789abcdeg frames 10 sound-start 0",
                             "vellara plan 0123456789abcde frames 10 sound-start 0",
                             "vellara plan 0123456789abcdef frames -1 sound-start 0",
                             "vellara plan 0123456789abcdef length 10 sound-start 0",
                             "vellara plan 0123456789abcdef frames 10 sound-start 0 more"})
        EXPECT_FALSE(parsePlanComment(text)) << text;
}

// The name gains a leading dot and `.rest` before the extension, and the folder, if there is one,
// is kept.
TEST(ResumeRestPath, LiesBesideTheOutputInItsContainer) {
    EXPECT_EQ(resumeRestPath("out/pano.mp4"), "out/.pano.rest.mp4");
    EXPECT_EQ(resumeRestPath("pano.mkv"), ".pano.rest.mkv");
}

}  // namespace
}  // namespace vellara::host
