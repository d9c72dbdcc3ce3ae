// Placing the CPU renderer's maps for a frame's planes: the layouts and limits chosen from the
// planes, and maps placed for one layout, then another, then back as built, in place.
#include "render/cpu/map_placement.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "render/cpu/tap_encodings.h"

namespace vellara::cpu {
namespace {

// Planes of `cameras` cameras, each camera's the same: luma, then U, then V.
std::vector<SourcePlane> planesOf(int cameras, const SourcePlane& y, const SourcePlane& u, const SourcePlane& v) {
    std::vector<SourcePlane> planes;
    for (const SourcePlane* p : {&y, &u, &v})
        for (int i = 0; i < cameras; ++i) planes.push_back(*p);
    return planes;
}

SourcePlane plane(std::ptrdiff_t stride, int step, int32_t width, int32_t height) {
    SourcePlane p;
    p.stride = stride;
    p.step = step;
    p.width = width;
    p.height = height;
    return p;
}

TEST(MapPlacement, LayoutsAndLimitsFollowThePlanes) {
    struct Case {
        const char* name;
        SourcePlane y, u, v;
        TapLayout luma, chroma;
        bool lumaSteps, chromaSteps;  // whether the limits allow steps
    };
    const Case cases[] = {
        {"I420, tight", plane(64, 1, 64, 64), plane(32, 1, 32, 32), plane(32, 1, 32, 32), {64, 1}, {32, 1}, true, true},
        {"NV12", plane(64, 1, 64, 64), plane(64, 2, 32, 32), plane(64, 2, 32, 32), {64, 1}, {64, 2}, true, true},
        {"V rows apart from U's", plane(80, 1, 64, 64), plane(40, 1, 32, 32), plane(48, 1, 32, 32), {80, 1},
         {40, 1}, true, false},
        {"rows bottom up", plane(-64, 1, 64, 64), plane(-32, 1, 32, 32), plane(-32, 1, 32, 32), {-64, 1}, {-32, 1},
         false, false},
        {"rows beyond 32-bit offsets", plane(std::ptrdiff_t(1) << 27, 1, 64, 64), plane(32, 1, 32, 32),
         plane(32, 1, 32, 32), kPackedTaps, {32, 1}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<SourcePlane> planes = planesOf(2, c.y, c.u, c.v);
        for (const bool windows : {false, true}) {
            const MapPlacement p = placementFor(planes, 2, windows);
            ASSERT_EQ(p.luma.size(), 2u);
            ASSERT_EQ(p.chromaStepLimits.size(), 2u);
            EXPECT_EQ(p.windows, windows);
            for (int i = 0; i < 2; ++i) {
                EXPECT_TRUE(p.luma[i] == c.luma);
                EXPECT_TRUE(p.chroma[i] == c.chroma);
                EXPECT_EQ(p.lumaStepLimits[i] >= 0, c.lumaSteps);
                EXPECT_EQ(p.chromaStepLimits[i] >= 0, c.chromaSteps);
            }
            std::vector<SourcePlane> told = planes;
            usePlacement(p, told);
            EXPECT_TRUE(told[1].layout == c.luma);
            EXPECT_TRUE(told[2 + 1].layout == c.chroma);
            EXPECT_TRUE(told[4 + 1].layout == c.chroma);
        }
    }
    // The same planes, the same placement: what decides whether maps are placed again.
    const std::vector<SourcePlane> a = planesOf(3, plane(64, 1, 64, 64), plane(32, 1, 32, 32), plane(32, 1, 32, 32));
    EXPECT_TRUE(placementFor(a, 3, true) == placementFor(a, 3, true));
    std::vector<SourcePlane> b = a;
    b[1].height = 60;  // one camera's picture a little shorter: other limits
    EXPECT_TRUE(placementFor(a, 3, true) != placementFor(b, 3, true));
    EXPECT_TRUE(placementFor(a, 3, true) != placementFor(a, 3, false));
}

// One band of one luma row: a Copy run of camera 0, then a Seam of cameras 0 and 1, as built
// (packed taps, nothing encoded).
std::unique_ptr<SampleMaps> builtMaps(std::vector<uint32_t>& taps) {
    auto maps = std::make_unique<SampleMaps>();
    maps->cameraCount = 2;
    maps->width = 32;
    maps->height = 1;
    maps->placement.luma.assign(2, kPackedTaps);
    maps->placement.chroma.assign(2, kPackedTaps);
    MapBand band;
    band.row1 = 1;
    PlaneBand& p = band.luma;
    p.rowRuns = {0, 2};
    Run copy;
    copy.count = 16;
    copy.kind = RunKind::Copy;
    Run seam;
    seam.x = 16;
    seam.count = 16;
    seam.kind = RunKind::Seam;
    seam.camera2 = 1;
    seam.first = 16;
    p.runs = {copy, seam};
    for (uint32_t i = 0; i < 16; ++i) taps.push_back(packTap(i + 1, 3));
    for (uint32_t i = 0; i < 16; ++i) taps.push_back(packTap(i + 2, 4));
    for (uint32_t i = 0; i < 16; ++i) taps.push_back(packTap(i + 3, 5));
    p.taps = taps;
    p.fractions.assign(taps.size(), 0);
    p.weights.assign(16, kUnitWeight / 2);
    band.chroma.rowRuns = {0, 0};
    maps->bands.push_back(std::move(band));
    return maps;
}

TEST(MapPlacement, MapsArePlacedInPlaceForOneLayoutAtATime) {
    const ParallelFor serial = [](int n, const std::function<void(int)>& job) {
        for (int i = 0; i < n; ++i) job(i);
    };
    std::vector<uint32_t> built;
    std::unique_ptr<SampleMaps> maps = builtMaps(built);
    const SampleMaps* const given = maps.get();
    const std::vector<SourcePlane> planes =
        planesOf(2, plane(64, 1, 64, 64), plane(32, 1, 32, 32), plane(32, 1, 32, 32));

    // The planes' own layout, with windows: both runs read windows, the seam takes no steps.
    const MapPlacement own = placementFor(planes, 2, true);
    maps = placeMaps(std::move(maps), own, serial);
    ASSERT_EQ(maps.get(), given);  // no second set of maps
    EXPECT_TRUE(maps->placement == own);
    const PlaneBand& p = maps->bands[0].luma;
    for (std::size_t i = 0; i < built.size(); ++i)
        ASSERT_EQ(p.taps[i], tapY(built[i]) * 64 + tapX(built[i])) << "tap " << i;
    EXPECT_NE(runWindowsOf(p, 0), nullptr);
    EXPECT_NE(runWindowsOf(p, 1), nullptr);
    EXPECT_EQ(runStepsOf(p, 1), nullptr);

    // The same layout without windows: the taps stay, the seam reads steps instead.
    const MapPlacement steps = placementFor(planes, 2, false);
    maps = placeMaps(std::move(maps), steps, serial);
    ASSERT_EQ(maps.get(), given);
    EXPECT_EQ(runWindowsOf(p, 0), nullptr);
    EXPECT_EQ(runWindowsOf(p, 1), nullptr);
    ASSERT_NE(runStepsOf(p, 1), nullptr);
    EXPECT_EQ(runStepsOf(p, 1)->origin[0], 4u * 64 + 2);
    EXPECT_EQ(runStepsOf(p, 1)->origin[1], 5u * 64 + 3);
    for (std::size_t i = 0; i < built.size(); ++i) ASSERT_EQ(p.taps[i], tapY(built[i]) * 64 + tapX(built[i]));

    // Placed as built again: the packed taps come back, and nothing is encoded.
    MapPlacement asBuilt;
    asBuilt.luma.assign(2, kPackedTaps);
    asBuilt.chroma.assign(2, kPackedTaps);
    maps = placeMaps(std::move(maps), asBuilt, serial);
    ASSERT_EQ(maps.get(), given);
    EXPECT_EQ(p.taps, built);
    EXPECT_EQ(runStepsOf(p, 1), nullptr);
    EXPECT_EQ(runWindowsOf(p, 0), nullptr);
}

}  // namespace
}  // namespace vellara::cpu
