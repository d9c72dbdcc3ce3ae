// The rig store as an object: stores apart from each other, replacement and release, and the
// release hook through which a renderer lets go of what it made for the records.
#include "rig/rig_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rig/load_result.h"
#include "rig/rig_load.h"
#include "tests/rig/rig_fixtures.h"

namespace vellara {
namespace {

using vellara::testing::ringOfSixPto;
using vellara::testing::writeProject;

TEST(RigStore, InstallGivesFreshRecordsAndReleaseEmptiesTheStore) {
    struct Case { int32_t count; int32_t stored; };
    constexpr Case kCases[] = {{3, 3}, {1, 1}, {0, 0}, {-2, 0}};
    RigStore rig;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.count);
        rig.prepared = true;
        installRig(rig, c.count);
        EXPECT_EQ(rig.cameraCount, c.stored);
        EXPECT_EQ(rig.cameras == nullptr, c.stored == 0);
        EXPECT_FALSE(rigPrepared(rig));
        for (int32_t i = 0; i < rig.cameraCount; ++i) {
            EXPECT_EQ(rig.cameras[i].yaw, 0.0);
            EXPECT_EQ(rig.cameras[i].remapTexture, 0u);
        }
    }
    releaseRig(rig);
    EXPECT_EQ(rig.cameraCount, 0);
    EXPECT_EQ(rig.cameras, nullptr);
    releaseRig(rig);  // an empty store releases nothing
    EXPECT_EQ(rig.cameraCount, 0);
}

// The hook sees the records that are going, runs once for them, and not for the next rig.
TEST(RigStore, ReleaseHookRunsOnceBeforeTheRecordsGo) {
    RigStore rig;
    installRig(rig, 2);
    const CameraRecord* first = rig.cameras;
    std::vector<std::pair<const CameraRecord*, int32_t>> seen;
    rig.beforeRelease = [&seen](RigStore& r) {
        r.cameras[1].remapTexture = 0;  // the records are still there to be written
        seen.emplace_back(r.cameras, r.cameraCount);
    };
    installRig(rig, 3);  // replacing the rig releases the earlier one
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, first);
    EXPECT_EQ(seen[0].second, 2);
    EXPECT_EQ(rig.cameraCount, 3);
    EXPECT_FALSE(rig.beforeRelease);
    releaseRig(rig);
    EXPECT_EQ(seen.size(), 1u);
}

TEST(RigStore, TwoStoresHoldTheirOwnRigs) {
    const std::string ring = writeProject("store_ring.pto", ringOfSixPto(150));
    const std::string one = writeProject("store_one.pto", "i w64 h64 f3 v150 y10\n");
    RigStore a, b;
    ASSERT_LE(loadRig(a, ring.c_str(), 6, nullptr), kLoadedOverlapping);
    ASSERT_LE(loadRig(b, one.c_str(), 1, nullptr), kLoadedOverlapping);
    EXPECT_EQ(a.cameraCount, 6);
    EXPECT_EQ(b.cameraCount, 1);
    EXPECT_TRUE(rigPrepared(a) && rigPrepared(b));
    EXPECT_EQ(loadRig(b, ring.c_str(), 5, nullptr), kWrongImageCount);  // refused: b unchanged
    EXPECT_EQ(b.cameraCount, 1);
    releaseRig(a);
    EXPECT_EQ(a.cameraCount, 0);
    EXPECT_EQ(b.cameraCount, 1);
    EXPECT_TRUE(rigPrepared(b));
    EXPECT_NEAR(b.cameras[0].yaw, 10.0 * pi / 180.0, 1e-12);
}

}  // namespace
}  // namespace vellara
