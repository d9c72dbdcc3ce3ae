// The kernels a band draws with: each table fills each role with its own function, and a
// band of either filter is bound the gather of that filter, bicubic without the roads only
// bilinear has (one-pass seams, steps, windows).
#include "render/cpu/band_kernels.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace vellara::cpu {
namespace {

// The two gathers of one signature are still two types: one cannot fill the other's place.
static_assert(!std::is_same_v<decltype(RowKernels::bilinear), decltype(RowKernels::bicubic)>);
// Being different types would not rule out an implicit conversion between them. This line refuses
// a bicubic gather assigned to the bilinear slot, and the next refuses a bicubic slot built from a
// bilinear one, so swapped entries in a table fail to compile.
static_assert(!std::is_assignable_v<decltype(RowKernels::bilinear)&, decltype(RowKernels::bicubic)>);
static_assert(!std::is_constructible_v<decltype(RowKernels::bicubic), decltype(RowKernels::bilinear)>);

TEST(BandKernels, TheTablesFillEachRoleWithItsOwnFunction) {
    // Function addresses are compared and no kernel is run, so a function put in the wrong slot
    // shows even where both would give the same bytes.
    const RowKernels plain = plainRowKernels();
    EXPECT_EQ(plain.bilinear.fn, &GatherBilinearRow_C);
    EXPECT_EQ(plain.bicubic.fn, &GatherBicubicRow_C);
    EXPECT_EQ(plain.bilinearSeam.fn, &GatherSeamRow_C);
    EXPECT_EQ(plain.bilinearSeamUV.fn, &GatherSeamRowUV_C);
    EXPECT_EQ(plain.bilinearUV.fn, &GatherBilinearRowUV_C);
    EXPECT_EQ(plain.blendOne.fn, &BlendOneRow_C);
    EXPECT_EQ(plain.blendPair.fn, &BlendPairRow_C);
    EXPECT_EQ(plain.blendSeam.fn, &BlendSeamRow_C);
    // The pair gather is only checked for being there. GatherPairRow_C is called with one more
    // argument than its AVX2 twin, so it is not named here as the slot's function.
    EXPECT_TRUE(plain.bilinearPair);
    // The plain loop reads every tap: no steps, no windows.
    EXPECT_FALSE(plain.bilinearSeamSteps);
    EXPECT_FALSE(plain.bilinearSeamStepsUV);
    EXPECT_FALSE(plain.bilinearSteps);
    EXPECT_FALSE(plain.bilinearStepsUV);
    EXPECT_FALSE(plain.bilinearWindows);
    EXPECT_FALSE(plain.bilinearWindowsUV);

    const RowKernels& fast = rowKernels();
    // This stands before the skip because it holds with or without AVX2.
    EXPECT_EQ(fast.bicubic.fn, &GatherBicubicRow_C);  // bicubic has no twin
    // GTEST_SKIP returns from the test, so the AVX2 names below are compared only where the
    // processor has them; the checks above have already run and still count.
    if (!avx2Available()) GTEST_SKIP() << "no AVX2 here: the fast table is the plain one";
    EXPECT_EQ(fast.bilinear.fn, &GatherBilinearRow_AVX2);
    EXPECT_EQ(fast.bilinearPair.fn, &GatherPairRow_AVX2);
    EXPECT_EQ(fast.bilinearSeam.fn, &GatherSeamRow_AVX2);
    EXPECT_EQ(fast.bilinearSeamUV.fn, &GatherSeamRowUV_AVX2);
    EXPECT_EQ(fast.bilinearUV.fn, &GatherBilinearRowUV_AVX2);
    // From here to the windows are the six slots that the plain table leaves empty.
    EXPECT_EQ(fast.bilinearSeamSteps.fn, &GatherSeamSteps_AVX2);
    EXPECT_EQ(fast.bilinearSeamStepsUV.fn, &GatherSeamStepsUV_AVX2);
    EXPECT_EQ(fast.bilinearSteps.fn, &GatherSteps_AVX2);
    EXPECT_EQ(fast.bilinearStepsUV.fn, &GatherStepsUV_AVX2);
    EXPECT_EQ(fast.bilinearWindows.fn, &GatherWindows_AVX2);
    EXPECT_EQ(fast.bilinearWindowsUV.fn, &GatherWindowsUV_AVX2);
    EXPECT_EQ(fast.blendOne.fn, &BlendOneRow_AVX2);
    EXPECT_EQ(fast.blendPair.fn, &BlendPairRow_AVX2);
    EXPECT_EQ(fast.blendSeam.fn, &BlendSeamRow_AVX2);
}

TEST(BandKernels, EachFilterIsBoundItsOwnGather) {
    struct Table {
        const char* name;
        RowKernels kernels;
    };
    // Without AVX2 both entries hold the same functions, and the second pass simply repeats the
    // first.
    const Table tables[] = {{"plain", plainRowKernels()}, {"fast", rowKernels()}};
    for (const Table& t : tables) {
        SCOPED_TRACE(t.name);
        const RowKernels& k = t.kernels;
        const BandKernels bilinear = bindBandKernels(k, MapFilter::Bilinear);
        EXPECT_EQ(bilinear.gather, k.bilinear.fn);
        EXPECT_EQ(bilinear.pair, k.bilinearPair.fn);
        EXPECT_EQ(bilinear.seam, k.bilinearSeam.fn);
        EXPECT_EQ(bilinear.gatherUV, k.bilinearUV.fn);
        EXPECT_EQ(bilinear.seamUV, k.bilinearSeamUV.fn);
        // On the plain table the steps and windows compare null with null, so only the fast table
        // shows that each is bound from its own slot.
        EXPECT_EQ(bilinear.seamSteps, k.bilinearSeamSteps.fn);
        EXPECT_EQ(bilinear.seamStepsUV, k.bilinearSeamStepsUV.fn);
        EXPECT_EQ(bilinear.steps, k.bilinearSteps.fn);
        EXPECT_EQ(bilinear.stepsUV, k.bilinearStepsUV.fn);
        EXPECT_EQ(bilinear.windows, k.bilinearWindows.fn);
        EXPECT_EQ(bilinear.windowsUV, k.bilinearWindowsUV.fn);

        const BandKernels bicubic = bindBandKernels(k, MapFilter::Bicubic);
        EXPECT_EQ(bicubic.gather, k.bicubic.fn);
        // The equalities above would still hold if both slots carried one function; this one would
        // not.
        EXPECT_NE(bicubic.gather, bilinear.gather);
        // These nulls say most on the fast table, where every bilinear slot is filled: a binding
        // that copied them whatever the filter would fail here.
        EXPECT_EQ(bicubic.pair, nullptr);
        EXPECT_EQ(bicubic.seam, nullptr);
        EXPECT_EQ(bicubic.gatherUV, nullptr);
        EXPECT_EQ(bicubic.seamUV, nullptr);
        EXPECT_EQ(bicubic.seamSteps, nullptr);
        EXPECT_EQ(bicubic.seamStepsUV, nullptr);
        EXPECT_EQ(bicubic.steps, nullptr);
        EXPECT_EQ(bicubic.stepsUV, nullptr);
        EXPECT_EQ(bicubic.windows, nullptr);
        EXPECT_EQ(bicubic.windowsUV, nullptr);
        // Blends work on samples already gathered, so the filter makes no difference and both
        // bindings must carry the same three.
        for (const BandKernels* b : {&bilinear, &bicubic}) {
            EXPECT_EQ(b->blendOne, k.blendOne.fn);
            EXPECT_EQ(b->blendPair, k.blendPair.fn);
            EXPECT_EQ(b->blendSeam, k.blendSeam.fn);
        }
    }
}

}  // namespace
}  // namespace vellara::cpu
