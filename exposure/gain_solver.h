// Least-squares gain compensation: per colour channel, the gains g that minimise, over the
// overlapping pairs (a, b), count * ((g_a mean_a - g_b mean_b) / level)^2 plus a weak
// prior count * kPriorWeight * ((g_a - 1)^2 + (g_b - 1)^2) that keeps the panorama's overall
// level; `level` is the channel's mean over every overlap, so the balance does not depend on
// how bright the scene is. A small set of normal equations per channel.
#pragma once

#include <cstdint>
#include <vector>

#include "exposure/overlap_stats.h"

namespace vellara {

inline constexpr double kPriorWeight = 0.01;

// 3 gains per camera (R, G, B), camera after camera, over the pairs whose sides agree
// (sidesAgree). A camera with no usable sample in any such pair keeps 1 in every channel, and
// so does every camera of a channel that is black in every overlap. A camera that shows more
// than kLargestGain times its every neighbour's light, or less than its inverse, is broken
// rather than exposed differently: matching it would darken or brighten the whole panorama
// (the prior is shared by all), so its pairs are left out and it keeps 1. Every gain stays
// within [1 / kLargestGain, kLargestGain].
inline constexpr double kLargestGain = 3.0;
std::vector<float> solveGains(const std::vector<PairStats>& stats, int32_t cameraCount);

// The pairs whose sides agree.
int32_t agreeingPairs(const std::vector<PairStats>& stats);

// Gaussian elimination with partial pivoting on an n x n row-major system, in place;
// false (x untouched) when a pivot is zero.
bool solveLinear(std::vector<double>& a, std::vector<double>& b, int n, std::vector<double>& x);

}  // namespace vellara
