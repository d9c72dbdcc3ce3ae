// The normal equations of the gain cost, one channel at a time.
#include "exposure/gain_solver.h"

#include <cmath>
#include <utility>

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
double channelLevel(const std::vector<PairStats>& stats, int c) {
    double sum = 0, count = 0;
    for (const PairStats& s : stats) {
        sum += s.sumA[size_t(c)] + s.sumB[size_t(c)];
        count += 2.0 * double(s.count);
    }
    return count > 0 ? sum / count : 0.0;
}

void solveChannel(const std::vector<PairStats>& stats, int32_t n, int c, std::vector<float>& gains) {
    const double level = channelLevel(stats, c);
    if (!(level > 0.0)) return;  // black in every overlap: nothing to match
    const double inv2 = 1.0 / (level * level);
    std::vector<double> a(size_t(n) * size_t(n), 0.0), b(size_t(n), 0.0);
    for (const PairStats& s : stats) {
        if (s.count <= 0 || s.a == s.b) continue;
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
        if (std::isfinite(x[size_t(i)]) && x[size_t(i)] > 0.0)
            gains[size_t(i) * 3 + size_t(c)] = float(x[size_t(i)]);
    }
}

}  // namespace

std::vector<float> solveGains(const std::vector<PairStats>& stats, int32_t cameraCount) {
    std::vector<float> gains(size_t(cameraCount > 0 ? cameraCount : 0) * 3, 1.0f);
    if (cameraCount <= 0) return gains;
    for (int c = 0; c < 3; ++c) solveChannel(stats, cameraCount, c, gains);
    return gains;
}

}  // namespace vellara
