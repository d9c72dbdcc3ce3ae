// The taps' encodings for the planes they are read from: moved into a picture's own layout,
// as 16-bit steps, and as windows of eight samples.
#include "render/cpu/tap_encodings.h"

#include <algorithm>
#include <climits>

namespace vellara::cpu {

// Rewrites a band's taps for a plane's own layout and derives two compact forms from them.
// relayoutTaps changes band.taps and band.many in place and leaves steps and windows alone, so
// both have to be rebuilt after it. buildRunWindows tries tapWindows on Copy and Seam runs;
// buildSeamSteps then tries tapSteps on the Seam runs that got no windows, so the windows come
// first. Both builders append to one shared array, note an offset per run and cut the array back
// when a run does not fit.
void relayoutTaps(PlaneBand& band, const std::vector<TapLayout>& from, const std::vector<TapLayout>& to) {
    auto move = [&](uint32_t& tap, std::size_t camera) {
        if (from[camera] == to[camera]) return;
        uint32_t x, y;
        tapPosition(tap, from[camera], x, y);
        tap = placeTap(x, y, to[camera]);
    };
    for (const Run& run : band.runs) {
        switch (run.kind) {
        case RunKind::Black: break;
        case RunKind::Many:
            // A Many run's entry count is read from run.camera; each entry carries its own camera.
            for (uint32_t j = 0; j < run.camera; ++j) {
                ManyEntry& e = band.many[run.first + j];
                move(e.tap, e.camera);
            }
            break;
        default: {
            const bool two = run.kind == RunKind::Pair || run.kind == RunKind::Seam;
            uint32_t* taps = band.taps.data() + run.first;
            for (uint32_t i = 0; i < run.count; ++i) move(taps[i], run.camera);
            // The second camera's taps follow the first's directly, so they start at taps + count.
            if (two)
                for (uint32_t i = 0; i < run.count; ++i) move(taps[run.count + i], run.camera2);
        }
        }
    }
}

bool tapSteps(const uint32_t* taps, int n, long long limit, int16_t* steps) {
    // Measuring from the first tap makes the first step 0; an empty run reads nothing and passes.
    // Taps 100, 103, 98 give steps 0, 3, -5.
    long long before = n > 0 ? taps[0] : 0;
    for (int i = 0; i < n; ++i) {
        const long long tap = taps[i], step = tap - before;
        // A limit of -1 refuses any tap. Steps before the refused one are already written, so the
        // caller has to discard them.
        if (tap > limit || step < INT16_MIN || step > INT16_MAX) return false;
        steps[i] = static_cast<int16_t>(step);
        before = tap;
    }
    return true;
}

void buildSeamSteps(PlaneBand& band, const std::vector<long long>& limits) {
    band.runSteps.assign(band.runs.size(), RunSteps());
    band.steps.clear();
    // Runs that have windows read those, and need no steps.
    auto wanted = [&](std::size_t r) {
        return band.runs[r].kind == RunKind::Seam && band.runs[r].count > 0 &&
               runWindowsOf(band, static_cast<uint32_t>(r)) == nullptr;
    };
    std::size_t total = 0;
    for (std::size_t r = 0; r < band.runs.size(); ++r)
        if (wanted(r)) total += 2 * std::size_t(band.runs[r].count);
    band.steps.reserve(total);  // no slack: only what the runs that fit use is kept below
    auto limitOf = [&](uint8_t camera) { return camera < limits.size() ? limits[camera] : -1; };
    for (std::size_t r = 0; r < band.runs.size(); ++r) {
        const Run& run = band.runs[r];
        if (!wanted(r)) continue;
        const std::size_t at = band.steps.size();
        band.steps.resize(at + 2 * std::size_t(run.count));
        const uint32_t* taps = band.taps.data() + run.first;
        if (!tapSteps(taps, run.count, limitOf(run.camera), band.steps.data() + at) ||
            !tapSteps(taps + run.count, run.count, limitOf(run.camera2), band.steps.data() + at + run.count)) {
            // One camera that does not fit drops the whole run, including steps the other camera
            // already wrote.
            band.steps.resize(at);
            continue;
        }
        // Steps begin at 0 and hold differences alone, so both cameras' first taps are kept as
        // absolute starting points.
        band.runSteps[r] = {static_cast<uint32_t>(at), {taps[0], taps[run.count]}};
    }
    if (band.steps.empty()) {
        // Swapping with an empty vector gives the memory back, which clear() would not do.
        std::vector<RunSteps>().swap(band.runSteps);
        std::vector<int16_t>().swap(band.steps);
    } else {
        band.steps.shrink_to_fit();
    }
}

bool tapWindows(const uint32_t* taps, int n, const TapLayout& l, long long limit, TapWindow* windows) {
    if (limit < 0 || l.stride <= 0 || l.step < 1 || l.step > 2) return false;
    // A tap at offset `widest` still has the sample one step to its right inside the window:
    // widest + step is the last byte, kWindowBytes - 1.
    const long long stride = l.stride, step = l.step, widest = kWindowBytes - 1 - step;
    for (int i = 0; i < n; i += 8) {
        const int m = std::min(8, n - i);
        long long x[8], y[8];
        long long x0 = LLONG_MAX, x1 = -1, y0 = LLONG_MAX, y1 = -1;
        for (int k = 0; k < m; ++k) {
            uint32_t px, py;
            tapPosition(taps[i + k], l, px, py);
            x[k] = px * step;
            y[k] = py;
            x0 = std::min(x0, x[k]);
            x1 = std::max(x1, x[k]);
            y0 = std::min(y0, y[k]);
            y1 = std::max(y1, y[k]);
        }
        const long long deepest = kWindowRows - 2;  // the last row holds only bottom taps
        if (y1 - y0 > deepest || x1 - x0 > widest) return false;
        // Near the plane's end the window may start higher or further left and still hold
        // every tap.
        auto place = [&](long long r, long long b) {
            const long long base = r * stride + b;
            // The row y1 - deepest is negative for taps near the plane's top, so such a start is
            // refused here.
            if (r < 0 || base > limit) return false;
            TapWindow& w = windows[i / 8];
            // The reset gives unused codes their default: 20 taps make groups of 8, 8 and 4, and
            // the last fills four codes.
            w = TapWindow();
            w.base = static_cast<uint32_t>(base);
            for (int k = 0; k < m; ++k) w.code[k] = windowCode(int(x[k] - b), int(y[k] - r));
            return true;
        };
        // The spread checks above keep `left` at or before x0 and y1 - deepest at or before y0, so
        // no start yields a negative offset. The start at the taps' own corner is tried first,
        // then further left, then higher, then both.
        const long long left = std::max(0LL, x1 - widest);
        if (!place(y0, x0) && !place(y0, left) && !place(y1 - deepest, x0) && !place(y1 - deepest, left))
            return false;
    }
    return true;
}

void buildRunWindows(PlaneBand& band, const std::vector<TapLayout>& layouts, const std::vector<long long>& limits) {
    band.runWindows.assign(band.runs.size(), kNoWindows);
    band.windows.clear();
    auto cameras = [](const Run& run) { return run.kind == RunKind::Seam ? 2 : run.kind == RunKind::Copy ? 1 : 0; };
    std::size_t total = 0;
    for (const Run& run : band.runs) total += std::size_t(cameras(run)) * std::size_t(windowCount(run.count));
    band.windows.reserve(total);  // no slack, as for the steps
    auto fits = [&](uint8_t camera, const uint32_t* taps, int n, TapWindow* out) {
        return camera < limits.size() && camera < layouts.size() &&
               tapWindows(taps, n, layouts[camera], limits[camera], out);
    };
    for (std::size_t r = 0; r < band.runs.size(); ++r) {
        const Run& run = band.runs[r];
        const int c = cameras(run), g = windowCount(run.count);
        if (c == 0 || run.count == 0) continue;
        const std::size_t at = band.windows.size();
        band.windows.resize(at + std::size_t(c) * std::size_t(g));
        const uint32_t* taps = band.taps.data() + run.first;
        // The second camera's windows start g after the first's; if either camera fails, the run
        // keeps kNoWindows and its space is taken back.
        const bool made = fits(run.camera, taps, run.count, band.windows.data() + at) &&
                          (c == 1 || fits(run.camera2, taps + run.count, run.count, band.windows.data() + at + g));
        if (!made) {
            band.windows.resize(at);
            continue;
        }
        band.runWindows[r] = static_cast<uint32_t>(at);
    }
    if (band.windows.empty()) {
        std::vector<uint32_t>().swap(band.runWindows);
        std::vector<TapWindow>().swap(band.windows);
    } else {
        band.windows.shrink_to_fit();
    }
}
}  // namespace vellara::cpu
