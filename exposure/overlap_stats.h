// What the cameras' pictures show at the overlap samples: per pair and colour channel the
// sums of linear light on both sides, over the samples that neither camera shows black or
// clipped. Statistics of several frames add up.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "exposure/overlap_plan.h"
#include "picture/picture_view.h"

namespace vellara {

struct PairStats {
    int32_t a = 0, b = 0;
    int64_t count = 0;                      // samples used
    std::array<double, 3> sumA{}, sumB{};   // linear R, G, B of camera a and of camera b
    // Linear luma of both sides, for how well they agree: sums of squares and of products.
    double lumaA = 0, lumaB = 0, lumaA2 = 0, lumaB2 = 0, lumaAB = 0;
};

// Whether the two sides show the same scene up to a gain: with the one gain k that fits
// b = k a best over the samples' linear luma, what remains of b is at most kMostResidual of
// it (root mean square). Neighbours that see the same scene leave about 0.06 on the synthetic
// rigs; another scene with the same sky-to-ground fall of light leaves 0.3. A pair that
// disagrees (cameras in the wrong order, a lens cap, a picture of something else) says
// nothing about exposure and is left out, and so is one of fewer than kLeastSamples samples.
inline constexpr double kMostResidual = 0.2;
inline constexpr int64_t kLeastSamples = 16;
bool sidesAgree(const PairStats& s);

// A sample is left out when either camera shows it black (every R'G'B' channel below this)
// or clipped (some channel above the other limit).
inline constexpr double kBlackLimit = 0.03;
inline constexpr double kClipLimit = 0.97;

// Stats for the pairs of a plan, all empty.
std::vector<PairStats> emptyStats(const std::vector<OverlapPair>& pairs);

// Adds what `pictures` (one per camera, I420 or NV12, any size and stride) show at the
// samples of `pairs` to `stats` (as made by emptyStats for the same plan). A camera whose
// picture is missing or of another format adds nothing to its pairs.
void addOverlapStats(const std::vector<OverlapPair>& pairs, const PictureView* pictures,
                     int32_t pictureCount, std::vector<PairStats>& stats);

// The Y'CbCr sample of a 4:2:0 picture at texture coordinates (u, v), nearest pixel; false
// for a picture that is neither I420 nor NV12 or has no pixels.
bool sampleAt(const PictureView& picture, float u, float v, double& y, double& cb, double& cr);

}  // namespace vellara
