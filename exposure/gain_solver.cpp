// The normal equations of the gain cost, one channel at a time.
#include "exposure/gain_solver.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace vellara {

bool solveLinear(std::vector<double>& a, std::vector<double>& b, int n, std::vector<double>& x) {
    for (int col = 0; col < n; ++col) {
        int pivot = col;
        for (int r = col + 1; r < n; ++r)
            if (std::fabs(a[size_t(r * n + col)]) > std::fabs(a[size_t(pivot * n + col)])) pivot = r;
        if (a[size_t(pivot * n + col)] == 0.0) return false;
        if (pivot != col) {
            for (int c = 0; c < n; ++c) std::swap(a[size_t(col * n + c)], a[size_t(pivot * n + c)]);
            std::swap(b[size_t(col)], b[size_t(pivot)]);
        }
        for (int r = col + 1; r < n; ++r) {
            const double f = a[size_t(r * n + col)] / a[size_t(col * n + col)];
            if (f == 0.0) continue;
            for (int c = col; c < n; ++c) a[size_t(r * n + c)] -= f * a[size_t(col * n + c)];
            b[size_t(r)] -= f * b[size_t(col)];
        }
    }
    x.assign(size_t(n), 0.0);
    for (int r = n - 1; r >= 0; --r) {
        double s = b[size_t(r)];
        for (int c = r + 1; c < n; ++c) s -= a[size_t(r * n + c)] * x[size_t(c)];
        x[size_t(r)] = s / a[size_t(r * n + r)];
    }
    return true;
}

namespace {

// The channel's mean linear light over every used sample of both sides, or 0.
// Pairs that take part: sides that agree, and neither camera left out.
bool counts(const PairStats& s, const std::vector<bool>& out) {
    return s.count > 0 && s.a != s.b && !out[size_t(s.a)] && !out[size_t(s.b)] && sidesAgree(s);
}

double channelLevel(const std::vector<PairStats>& stats, const std::vector<bool>& out, int c) {
    double sum = 0, count = 0;
    for (const PairStats& s : stats) {
        if (!counts(s, out)) continue;
        sum += s.sumA[size_t(c)] + s.sumB[size_t(c)];
        count += 2.0 * double(s.count);
    }
    return count > 0 ? sum / count : 0.0;
}

void solveChannel(const std::vector<PairStats>& stats, const std::vector<bool>& out, int32_t n, int c,
                  std::vector<double>& gains) {
    const double level = channelLevel(stats, out, c);
    if (!(level > 0.0)) return;  // black in every overlap: nothing to match
    const double inv2 = 1.0 / (level * level);
    std::vector<double> a(size_t(n) * size_t(n), 0.0), b(size_t(n), 0.0);
    for (const PairStats& s : stats) {
        if (!counts(s, out)) continue;
        const double N = double(s.count);
        const double ma = s.sumA[size_t(c)] / N, mb = s.sumB[size_t(c)] / N;
        const size_t ia = size_t(s.a), ib = size_t(s.b), nn = size_t(n);
        a[ia * nn + ia] += N * (ma * ma * inv2 + kPriorWeight);
        a[ib * nn + ib] += N * (mb * mb * inv2 + kPriorWeight);
        a[ia * nn + ib] -= N * ma * mb * inv2;
        a[ib * nn + ia] -= N * ma * mb * inv2;
        b[ia] += N * kPriorWeight;
        b[ib] += N * kPriorWeight;
    }
    // A camera that no pair constrains keeps its gain of 1.
    for (int32_t i = 0; i < n; ++i) {
        if (a[size_t(i) * size_t(n) + size_t(i)] == 0.0) {
            a[size_t(i) * size_t(n) + size_t(i)] = 1.0;
            b[size_t(i)] = 1.0;
        }
    }
    std::vector<double> x;
    if (!solveLinear(a, b, n, x)) return;
    for (int32_t i = 0; i < n; ++i) {
        if (std::isfinite(x[size_t(i)]) && x[size_t(i)] > 0.0) gains[size_t(i) * 3 + size_t(c)] = x[size_t(i)];
    }
}

// Cameras whose every agreeing pair says that they show more than kLargestGain times, or
// less than its inverse, the light of the neighbour: such a camera is broken, not exposed
// differently. (With the prior shared by all, matching it would move every other gain.)
std::vector<bool> brokenCameras(const std::vector<PairStats>& stats, size_t n) {
    std::vector<int> pairs(n, 0), brighter(n, 0), darker(n, 0);
    for (const PairStats& s : stats) {
        if (s.count <= 0 || s.a == s.b || !sidesAgree(s) || !(s.lumaA > 0) || !(s.lumaB > 0)) continue;
        const double ab = s.lumaA / s.lumaB;  // camera a's light over camera b's
        for (const auto& [cam, ratio] : {std::pair<int32_t, double>{s.a, ab}, {s.b, 1.0 / ab}}) {
            ++pairs[size_t(cam)];
            brighter[size_t(cam)] += ratio > kLargestGain;
            darker[size_t(cam)] += ratio < 1.0 / kLargestGain;
        }
    }
    std::vector<bool> out(n, false);
    for (size_t i = 0; i < n; ++i)
        out[i] = pairs[i] > 0 && (brighter[i] == pairs[i] || darker[i] == pairs[i]);
    return out;
}

}  // namespace

int32_t agreeingPairs(const std::vector<PairStats>& stats) {
    int32_t n = 0;
    for (const PairStats& s : stats) n += s.a != s.b && sidesAgree(s) ? 1 : 0;
    return n;
}

std::vector<float> solveGains(const std::vector<PairStats>& stats, int32_t cameraCount) {
    const size_t n = size_t(cameraCount > 0 ? cameraCount : 0);
    const std::vector<bool> out = brokenCameras(stats, n);
    std::vector<double> g(n * 3, 1.0);
    for (int c = 0; c < 3; ++c) solveChannel(stats, out, cameraCount, c, g);
    std::vector<float> gains(n * 3, 1.0f);
    for (size_t i = 0; i < n * 3; ++i)
        gains[i] = out[i / 3] ? 1.0f : float(std::clamp(g[i], 1.0 / kLargestGain, kLargestGain));
    return gains;
}

}  // namespace vellara
