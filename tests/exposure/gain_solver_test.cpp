// The least-squares gains on overlap statistics made by hand: a ring of cameras that see one
// grey-and-colour scene through planted gains.
#include "exposure/gain_solver.h"
#include "exposure/linear_light.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vellara {
namespace {

struct Planted {
    std::vector<Rgb3> gains;   // per camera: what its sensor multiplies the light by
    std::vector<bool> linked;  // per pair i -> i+1: whether the pair has samples
};

// Pair i links camera i and i + 1 around the ring; both see light (0.2, 0.3, 0.15) through
// their planted gains, over 400 samples of one scene.
std::vector<PairStats> ringStats(const Planted& p) {
    const int n = int(p.gains.size());
    const double light[3] = {0.2, 0.3, 0.15};
    std::vector<PairStats> stats;
    for (int i = 0; i < n; ++i) {
        PairStats s;
        s.a = i;
        s.b = (i + 1) % n;
        if (!p.linked.empty() && !p.linked[size_t(i)]) {
            stats.push_back(s);
            continue;
        }
        s.count = 400;
        const Rgb3& ga = p.gains[size_t(s.a)];
        const Rgb3& gb = p.gains[size_t(s.b)];
        const double pa[3] = {ga.r, ga.g, ga.b}, pb[3] = {gb.r, gb.g, gb.b};
        for (int c = 0; c < 3; ++c) {
            s.sumA[size_t(c)] = 400 * light[c] * pa[c];
            s.sumB[size_t(c)] = 400 * light[c] * pb[c];
        }
        // Both sides in step: b's luma is a gain times a's, sample for sample.
        const double ya = 0.27 * ga.g, yb = 0.27 * gb.g;
        s.lumaA = 400 * ya, s.lumaB = 400 * yb;
        s.lumaA2 = 400 * ya * ya, s.lumaB2 = 400 * yb * yb, s.lumaAB = 400 * ya * yb;
        stats.push_back(s);
    }
    return stats;
}

double channel(const Rgb3& g, int c) { return c == 0 ? g.r : c == 1 ? g.g : g.b; }

// Camera i's corrected light relative to camera 0's, which matching makes 1.
void expectMatched(const std::vector<float>& g, const Planted& p, const std::vector<int>& cams,
                   double tolerance) {
    for (int c = 0; c < 3; ++c) {
        const int r = cams.front();
        for (int i : cams) {
            const double ratio = (g[size_t(i) * 3 + size_t(c)] * channel(p.gains[size_t(i)], c)) /
                                 (g[size_t(r) * 3 + size_t(c)] * channel(p.gains[size_t(r)], c));
            EXPECT_NEAR(ratio, 1.0, tolerance) << "camera " << i << " channel " << c;
        }
    }
}

TEST(GainSolver, PlantedGainsAreMatchedBack) {
    const Planted kCases[] = {
        {{{1, 1, 1}, {1.3, 1.3, 1.3}, {0.8, 0.8, 0.8}, {1, 1, 1}, {1.1, 1.1, 1.1}, {0.9, 0.9, 0.9}}, {}},
        {{{1.2, 1.0, 0.8}, {0.9, 1.0, 1.25}, {1, 1, 1}, {1.1, 0.95, 1.0}}, {}},
        {{{1, 1, 1}, {1.5, 1.2, 0.7}}, {}},
    };
    for (const Planted& p : kCases) {
        SCOPED_TRACE(p.gains.size());
        const std::vector<float> g = solveGains(ringStats(p), int32_t(p.gains.size()));
        std::vector<int> all;
        for (size_t i = 0; i < p.gains.size(); ++i) all.push_back(int(i));
        expectMatched(g, p, all, 0.005);
        // The prior keeps the overall level: the gains stay around 1 over the rig.
        for (int c = 0; c < 3; ++c) {
            double mean = 0;
            for (size_t i = 0; i < p.gains.size(); ++i) mean += g[i * 3 + size_t(c)];
            EXPECT_NEAR(mean / double(p.gains.size()), 1.0, 0.05);
        }
    }
}

TEST(GainSolver, IdenticalCamerasKeepGainsOfOne) {
    const Planted p{std::vector<Rgb3>(6, Rgb3{1, 1, 1}), {}};
    for (float g : solveGains(ringStats(p), 6)) EXPECT_NEAR(g, 1.0f, 1e-6f);
}

TEST(GainSolver, UnconstrainedCamerasKeepOneAndDoNotPullTheOthers) {
    // Camera 2 shares no usable sample with either neighbour (pairs 1 and 2 are empty): it
    // keeps 1, and the other five still match each other around the rest of the ring.
    Planted p{{{1, 1, 1}, {1.2, 1.2, 1.2}, {3.0, 0.2, 1}, {0.9, 0.9, 0.9}, {1.1, 1.1, 1.1}, {1, 1, 1}},
              {true, false, false, true, true, true}};
    const std::vector<float> g = solveGains(ringStats(p), 6);
    for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(g[2 * 3 + size_t(c)], 1.0f);
    expectMatched(g, p, {3, 4, 5, 0, 1}, 0.005);

    // No pair at all: every gain 1.
    const Planted none{std::vector<Rgb3>(3, Rgb3{2, 2, 2}), {false, false, false}};
    for (float v : solveGains(ringStats(none), 3)) EXPECT_FLOAT_EQ(v, 1.0f);
    EXPECT_TRUE(solveGains({}, 0).empty());
}

TEST(GainSolver, PairsWhoseSidesShowDifferentScenesAreLeftOut) {
    // Camera 2 sees something else: no one gain turns its side of a pair into the other's,
    // so it keeps 1 and the other cameras keep theirs; without the check the pairs would ask
    // camera 2 for twice the light and pull the whole rig after it.
    Planted p{{{1, 1, 1}, {1.2, 1.2, 1.2}, {0.5, 0.5, 0.5}, {1, 1, 1}}, {}};
    std::vector<PairStats> stats = ringStats(p);
    for (PairStats& s : stats) {
        const bool other = s.a == 2 || s.b == 2;
        // 400 samples: b in step with a (the same scene), or far from any gain times a.
        s.lumaA2 = 400 * 0.1, s.lumaB2 = 400 * 0.1;
        s.lumaAB = other ? 400 * 0.09 : 400 * 0.1;  // what remains of b: 0.44 of it, or 0
    }
    EXPECT_TRUE(sidesAgree(stats[0]));
    EXPECT_FALSE(sidesAgree(stats[1]));
    EXPECT_EQ(agreeingPairs(stats), 2);
    const std::vector<float> g = solveGains(stats, 4);
    for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(g[2 * 3 + size_t(c)], 1.0f);
    expectMatched(g, p, {0, 1}, 0.005);
    expectMatched(g, p, {3, 0}, 0.005);
    for (float v : g) EXPECT_GT(v, 0.7f);
}

TEST(GainSolver, ACameraBeyondTheBoundsIsLeftOutInsteadOfDarkeningTheRig) {
    // Camera 2 shows a twentieth of its neighbours' light: matching it would take every other
    // gain far below 1. It keeps 1, and the rest are matched among themselves.
    const Planted p{{{1, 1, 1}, {1.2, 1.2, 1.2}, {0.05, 0.05, 0.05}, {0.9, 0.9, 0.9}, {1, 1, 1}}, {}};
    const std::vector<float> g = solveGains(ringStats(p), 5);
    for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(g[2 * 3 + size_t(c)], 1.0f);
    expectMatched(g, p, {3, 4, 0, 1}, 0.005);
    for (size_t i = 0; i < g.size(); ++i) EXPECT_NEAR(g[i], 1.0, 0.2) << i;
}

TEST(GainSolver, LinearSystemsSolveAndSingularOnesAreRefused) {
    std::vector<double> a{0, 2, 1, 1}, b{4, 3}, x;  // needs a row swap
    ASSERT_TRUE(solveLinear(a, b, 2, x));
    EXPECT_DOUBLE_EQ(x[0], 1.0);
    EXPECT_DOUBLE_EQ(x[1], 2.0);
    std::vector<double> s{1, 2, 2, 4}, c{1, 2};
    EXPECT_FALSE(solveLinear(s, c, 2, x));
}

}  // namespace
}  // namespace vellara
