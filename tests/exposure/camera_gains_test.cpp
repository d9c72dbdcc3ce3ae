// A session's stored gains: what set() accepts and refuses, that a refusal keeps what was
// stored, and the per-camera corrections it derives.
#include "exposure/camera_gains.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace vellara {
namespace {

// Exact equality, no tolerance: the expected side must come from the same floats through the same
// derivation, or rounding alone would make the two differ.
bool sameCorrection(const YcbcrCorrection& a, const YcbcrCorrection& b) {
    return a.m == b.m && a.offset == b.offset;
}

TEST(CameraGains, RefusedGainsKeepWhatWasStored) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::vector<float> gains;
        int32_t count;
    };
    // Each row breaks a single rule. The count of 4 comes with valid gains, and -3 is still
    // divisible by 3 (-3 % 3 is 0), so a divisibility check alone would let it through. The bad
    // values sit in different channels.
    const Case kRefused[] = {
        {"count not a multiple of 3", {1, 1, 1, 1}, 4},
        {"negative count", {1, 1, 1}, -3},
        {"zero gain", {1, 0, 1}, 3},
        {"negative gain", {1, 1, -0.5f}, 3},
        {"not a number", {nan, 1, 1}, 3},
        {"infinite", {1, inf, 1}, 3},
    };
    const std::vector<float> kept = {1.2f, 0.9f, 1.0f, 0.8f, 1.0f, 1.1f};
    for (const Case& c : kRefused) {
        SCOPED_TRACE(c.name);
        // A new object for each case, so that damage done by one refusal cannot hide or cause a
        // failure in the next.
        CameraGains gains;
        ASSERT_TRUE(gains.set(kept.data(), 6));
        const YcbcrCorrection before = gains.correction(1);
        EXPECT_FALSE(gains.set(c.gains.data(), c.count));
        EXPECT_EQ(gains.values(), kept);
        EXPECT_TRUE(sameCorrection(gains.correction(1), before));
        EXPECT_TRUE(gains.any());
    }
}

TEST(CameraGains, CorrectionsFollowTheStoredGainsCameraByCamera) {
    CameraGains gains;
    EXPECT_FALSE(gains.any());
    EXPECT_TRUE(sameCorrection(gains.correction(0), YcbcrCorrection{}));

    // Camera i owns floats 3i to 3i + 2. Camera 0 is neutral here, so any() has to look past the
    // first three.
    const float set[6] = {1.0f, 1.0f, 1.0f, 1.25f, 1.1f, 0.9f};
    ASSERT_TRUE(gains.set(set, 6));
    EXPECT_TRUE(gains.any());
    EXPECT_TRUE(sameCorrection(gains.correction(0), correctionForGains({set[0], set[1], set[2]})));
    EXPECT_TRUE(sameCorrection(gains.correction(1), correctionForGains({set[3], set[4], set[5]})));
    // Guards the check above, which would also pass if each derivation gave the identity.
    EXPECT_FALSE(sameCorrection(gains.correction(1), YcbcrCorrection{}));
    // Cameras without stored gains, and indices outside the rig, are left alone.
    for (const int32_t camera : {-1, 2, 100}) {
        // Six floats make two cameras, so 2 is the first index past the end.
        SCOPED_TRACE(camera);
        EXPECT_TRUE(sameCorrection(gains.correction(camera), YcbcrCorrection{}));
    }

    // Gains of exactly 1 are stored but change nothing.
    const float ones[3] = {1.0f, 1.0f, 1.0f};
    ASSERT_TRUE(gains.set(ones, 3));
    EXPECT_EQ(gains.values().size(), 3u);
    EXPECT_FALSE(gains.any());

    // Null or a count of 0 clears them.
    ASSERT_TRUE(gains.set(set, 6));
    // Null wins over the count of 6, and the call still reports success.
    ASSERT_TRUE(gains.set(nullptr, 6));
    EXPECT_TRUE(gains.values().empty());
    EXPECT_TRUE(sameCorrection(gains.correction(1), YcbcrCorrection{}));
    // Stored again so that the count of 0, now with a valid pointer, has something to clear.
    ASSERT_TRUE(gains.set(set, 6));
    ASSERT_TRUE(gains.set(set, 0));
    EXPECT_TRUE(gains.values().empty());
}

// Fails if the gains were kept in storage shared between objects.
TEST(CameraGains, TwoSetsOfGainsAreIndependent) {
    CameraGains a, b;
    const float g[3] = {1.3f, 1.0f, 0.7f};
    ASSERT_TRUE(a.set(g, 3));
    EXPECT_TRUE(a.any());
    EXPECT_FALSE(b.any());
    EXPECT_TRUE(b.values().empty());
}

}  // namespace
}  // namespace vellara
