// Preparation of a rig that a reader has filled. Comparisons are written so that
// non-finite values (a malformed file) flow through without loops that never end.
#include "rig/rig_prepare.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <thread>
#include <vector>

#include "rig/camera_model.h"
#include "rig/lens_table.h"

namespace vellara {
namespace {

// max and min as the seam formulas use them: x when strictly greater (smaller), else y.
double maxOf(double x, double y) { return x > y ? x : y; }
double minOf(double x, double y) { return x < y ? x : y; }

double radians(double degrees) { return pi * degrees / 180.0; }

// The guarded model of one record at whole and tenth degrees, as projectDirection answers
// it (azimuth minus yaw, degrees converted just before), with the orientation's sines and
// cosines and each elevation's tangent worked out once.
class Sampler {
public:
    explicit Sampler(const CameraRecord& rec) : projector_(cameraModelOf(rec)), yaw_(rec.yaw) {}
    void atElevation(double degrees) { tanPhi_ = std::tan(radians(degrees)); }
    bool inside(double azimuthDegrees) const {
        double u, v;
        return projector_.guarded(radians(azimuthDegrees) - yaw_, tanPhi_, u, v);
    }

private:
    CameraProjector projector_;
    double yaw_;
    double tanPhi_ = 0;
};

// The first elevation from `from` towards `to` (1° steps, inclusive) at which some whole
// degree of azimuth is inside; −91 when there is none.
double findLimit(Sampler& sampler, int from, int to, int step) {
    for (int e = from; step > 0 ? e <= to : e >= to; e += step) {
        sampler.atElevation(e);
        for (int a = -180; a < 180; ++a) {
            if (sampler.inside(a)) return e;
        }
    }
    return -91.0;
}

// The widest run without a gap at the sampler's elevation, sampled every 0.1° from the
// first outside whole degree; false when the camera sees the whole circle there.
bool widestRun(const Sampler& sampler, double& longest) {
    double a = -180.0;
    if (sampler.inside(a)) {
        while (a < 180.0 && sampler.inside(a)) a += 1.0;
    }
    if (a >= 180.0) return false;
    double run = 0.0;
    longest = 0.0;
    bool previous = false;
    for (double t = a; t < a + 360.0; t += 0.1) {
        const bool now = sampler.inside(t);
        run += 0.1;
        if (now != previous) {
            if (!now && run >= longest) longest = run;
            run = 0.0;
        }
        previous = now;
    }
    if (previous && run >= longest) longest = run;
    return true;
}

}  // namespace

double wrapIntoTurn(double angle) {
    const double turn = 2.0 * pi;
    if (!std::isfinite(angle)) return angle;
    // Far from the first turn, single steps would lose to rounding (or never arrive).
    if (angle > 64.0 * turn || angle < -64.0 * turn) angle = std::fmod(angle, turn);
    while (angle <= 0.0) angle += turn;
    while (angle > turn) angle -= turn;
    return angle;
}

void normaliseShift(CameraRecord& rec) {
    rec.shiftX = rec.shiftX / (rec.scaleU * rec.width);
    rec.shiftY = rec.shiftY / (rec.height * rec.scaleV);
}

void setMaxLensAngle(CameraRecord& rec) {
    const double reach = (std::sqrt(rec.shiftY * rec.shiftY + rec.shiftX * rec.shiftX) + 1.0) *
                         std::sqrt(rec.maxRadiusSq);
    rec.maxLensAngle = lensAngleForRadius(rec, reach);
}

void measureCoverage(const CameraRecord& rec, double& minElevation, double& maxElevation,
                     double& coverage) {
    Sampler sampler(rec);
    const double lower = findLimit(sampler, -90, -30, 1);
    const double upper = findLimit(sampler, 90, 30, -1);
    double best = 0.0;
    if (lower > -91.0) {
        best = 360.0;
        // The band reaches from half the lower limit below the horizon to as far above it.
        for (double eps = lower * 0.5; eps < lower * -0.5; eps += 1.0) {
            double longest;
            sampler.atElevation(eps);
            if (!widestRun(sampler, longest)) continue;
            if (!(longest > best)) best = longest;
        }
    }
    coverage = pi * best / 180.0;
    maxElevation = pi / 180.0 * upper;
    minElevation = pi / 180.0 * lower;
}

void measureCoverage(CameraRecord& rec) {
    measureCoverage(static_cast<const CameraRecord&>(rec), rec.minElevation, rec.maxElevation,
                    rec.coverage);
}

void orderByYaw(const CameraRecord* rig, int32_t count, int32_t* order) {
    for (int32_t k = 0; k < count; ++k) order[k] = k;
    for (int32_t p = count - 1; p >= 1; --p) {
        for (int32_t k = 0; k < p; ++k) {
            if (rig[order[k]].yaw > rig[order[k + 1]].yaw) {
                const int32_t swap = order[k];
                order[k] = order[k + 1];
                order[k + 1] = swap;
            }
        }
    }
}

void linkNeighbours(CameraRecord* rig, int32_t count, const int32_t* order) {
    for (int32_t k = 0; k < count; ++k) {
        CameraRecord& rec = rig[order[k]];
        rec.prev = &rig[order[(k - 1 + count) % count]];
        rec.next = &rig[order[(k + 1) % count]];
    }
}

void setSeams(CameraRecord* rig, int32_t count) {
    const double maxBlend = pi * 10.0 / 180.0;
    for (int32_t i = 0; i < count; ++i) {  // offsets and seam starts
        CameraRecord& c = rig[i];
        const double S = c.coverage;
        const double P = wrapIntoTurn(c.yaw - c.prev->yaw);
        c.prevOffset = -P;
        c.nextOffset = wrapIntoTurn(c.next->yaw - c.yaw);
        const double f = S * -0.5;                    // own coverage begins
        const double g = c.prev->coverage * 0.5 - P;  // previous camera's coverage ends
        const double l = minOf((g - f) * 0.2, maxBlend);
        const double h = (maxOf(f, -P) + minOf(g, 0.0)) * 0.5;
        c.seamStart[0] = maxOf(f, h);
        c.seamStart[1] = maxOf(f, g - maxOf(g, l));
        c.seamStart[2] = maxOf(f, maxOf(-P - f, l) + f);
    }
    for (int32_t i = 0; i < count; ++i) {  // seam ends and solo ranges
        CameraRecord& c = rig[i];
        const double S = c.coverage;
        const double e = c.nextOffset - c.next->coverage * 0.5;  // next camera's coverage begins
        const double q = c.prev->coverage * 0.5 + c.prevOffset;  // previous camera's ends
        for (int k = 0; k < kViewCount; ++k) {
            c.seamEnd[k] = minOf(c.next->seamStart[k] + c.nextOffset, S * 0.5);
            if (e > q) {
                c.soloStart[k] = maxOf(c.seamStart[k], q);
                c.soloEnd[k] = minOf(e, c.seamEnd[k]);
            } else {
                c.soloStart[k] = c.soloEnd[k] = minOf(maxOf((c.seamEnd[k] + c.seamStart[k]) * 0.5, e), q);
            }
        }
    }
    for (int32_t i = 0; i < count; ++i) {  // fades reach as far as the neighbours' solo ranges
        CameraRecord& c = rig[i];
        const double S = c.coverage;
        for (int k = 0; k < kViewCount; ++k) {
            c.fadeInStart[k] = maxOf(S * -0.5, c.prev->soloEnd[k] + c.prevOffset);
            c.fadeOutEnd[k] = minOf(c.next->soloStart[k] + c.nextOffset, S * 0.5);
        }
    }
}

int32_t overlapResult(const CameraRecord* rig, int32_t count) {
    double sum = 0.0;
    for (int32_t i = 0; i < count; ++i) sum += rig[i].coverage;
    return sum > pi * 4.2 ? 1 : 0;
}

void prepareRig(CameraRecord* rig, int32_t count, int32_t* order) {
    auto prepare = [rig, count](int32_t i) {
        CameraRecord& rec = rig[i];
        normaliseShift(rec);
        setMaxLensAngle(rec);
        measureCoverage(rec);
        if (rec.coverage == 0.0) rec.coverage = pi * 2.0 / count;
    };
    // A camera's coverage takes a few million evaluations of its model and depends on that
    // camera alone: the cameras are measured side by side, on as many threads as there are
    // cores (or as could be started).
    std::atomic<int32_t> next{0};
    auto work = [&] {
        for (int32_t i; (i = next++) < count;) prepare(i);
    };
    const int32_t helpers = std::min<int32_t>(count, int32_t(std::thread::hardware_concurrency())) - 1;
    std::vector<std::thread> workers;
    try {
        workers.reserve(size_t(std::max(helpers, 0)));
        for (int32_t k = 0; k < helpers; ++k) workers.emplace_back(work);
    } catch (const std::exception&) {
    }
    work();
    for (std::thread& w : workers) w.join();
    orderByYaw(rig, count, order);
    linkNeighbours(rig, count, order);
    setSeams(rig, count);
}

}  // namespace vellara
