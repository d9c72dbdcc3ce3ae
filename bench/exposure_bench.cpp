// What exposure matching costs a frame: one estimate of the six-camera ring from 1920 x 1920
// pictures (the sample plan, the reads, the solve), and the blend's per-camera correction of
// a 4096-sample output row.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "api/VellaraEngine.h"
#include "exposure/blend_correction.h"
#include "tests/rig/ring_of_six.h"

namespace {

// Must stay even: the chroma planes are kSide / 2 on a side, here 960 x 960.
constexpr int kSide = 1920;

// Owns the sample planes; pictures holds raw pointers into them, so the vectors must not be
// resized once the pictures are built, and a copied Ring would still point into the source's
// planes.
struct Ring {
    std::vector<std::vector<uint8_t>> y, u, v;
    std::vector<VellaraPicture> pictures;
    bool loaded = false;

    Ring() {
        const std::string path = "/tmp/vellara_exposure_bench.pto";
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // eng_load opens the path.
        std::ofstream(path) << vellara::testing::ringOfSixPto(200.0);
        std::vector<int32_t> order(6);
        loaded = eng_load(path.c_str(), 6, order.data()) >= 0;
        std::remove(path.c_str());
        for (int c = 0; c < 6; ++c) {
            y.emplace_back(size_t(kSide) * kSide);
            u.emplace_back(size_t(kSide / 2) * (kSide / 2));
            v.emplace_back(size_t(kSide / 2) * (kSide / 2));
            // Luma runs from 40 to 199 and is shifted by 13 per camera, so the cameras differ:
            // sample 0 is 40 for camera 0 and 53 for camera 1. The chroma patterns below are the
            // same for all six.
            for (size_t i = 0; i < y.back().size(); ++i) y.back()[i] = uint8_t(40 + (i * 7 + c * 13) % 160);
            for (size_t i = 0; i < u.back().size(); ++i) u.back()[i] = uint8_t(110 + (i * 3) % 40);
            for (size_t i = 0; i < v.back().size(); ++i) v.back()[i] = uint8_t(100 + (i * 5) % 50);
        }
        for (int c = 0; c < 6; ++c) {
            VellaraPicture p{};
            p.format = VELLARA_PICTURE_I420;
            p.width = p.height = kSide;
            p.planes[0] = y[size_t(c)].data();
            p.planes[1] = u[size_t(c)].data();
            p.planes[2] = v[size_t(c)].data();
            p.strides[0] = kSide;
            p.strides[1] = p.strides[2] = kSide / 2;
            pictures.push_back(p);
        }
    }
};

void BM_EstimateGains(benchmark::State& state) {
    // Static, because the library may call this function several times while it settles the
    // iteration count; the load and the fill then happen once.
    static Ring ring;
    if (!ring.loaded) {
        state.SkipWithError("the ring of six did not load");
        return;
    }
    // Three gains for each of the six cameras.
    std::vector<float> gains(18);
    for (auto _ : state) {
        benchmark::DoNotOptimize(eng_estimateGains(ring.pictures.data(), 1, gains.data(), 18));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_EstimateGains)->Unit(benchmark::kMicrosecond);

void BM_CorrectRow(benchmark::State& state) {
    const vellara::BlendCorrection c =
        vellara::blendCorrectionOf(vellara::correctionForGains({1.2, 1.0, 0.9}));
    // A row of 4096 luma samples goes with 2048 chroma samples. The luma ramp wraps at 256, so it
    // starts with each byte value 16 times.
    std::vector<uint8_t> y(4096), u(2048), v(2048), at(2048);
    for (size_t i = 0; i < y.size(); ++i) y[i] = uint8_t(i);
    for (size_t i = 0; i < u.size(); ++i) u[i] = uint8_t(100 + i % 50), v[i] = uint8_t(90 + i % 70), at[i] = uint8_t(i);
    const vellara::CorrectionKernels& k = vellara::correctionKernels();
    for (auto _ : state) {
        k.luma(c, y.data(), 4096);
        k.luma(c, y.data(), 4096);  // the two luma rows over one chroma row
        k.chroma(c, u.data(), v.data(), at.data(), 2048);
        benchmark::DoNotOptimize(y.data());
        benchmark::DoNotOptimize(u.data());
    }
    // Two rows of 4096; the chroma call is in the measured time but adds no items.
    state.SetItemsProcessed(state.iterations() * 8192);  // output luma samples
}
BENCHMARK(BM_CorrectRow);

// One 4096 x 2048 I420 frame of the ring through the CPU renderer, without gains (first arg
// 0) and with exposure gains on every camera (1), on one thread or every core (second arg 1
// or 0).
void BM_CpuRender(benchmark::State& state) {
    static Ring ring;
    if (!ring.loaded) {
        state.SkipWithError("the ring of six did not load");
        return;
    }
    eng_setMarks(0, 0);
    cpu_setThreads(int32_t(state.range(1)));
    // Preparation stays outside the loop, so the time is that of cpu_render alone.
    if (cpu_prepare(4096, 2048, 0, 1.0f) != 0) {
        state.SkipWithError("cpu_prepare refused the frame");
        return;
    }
    const float gains[18] = {1.1f, 1.0f, 0.9f, 0.95f, 1.05f, 1.0f, 1.2f, 1.1f, 1.0f,
                             1.0f, 0.9f, 1.1f, 0.85f, 1.0f, 1.05f, 1.0f, 1.15f, 0.95f};
    // Set in both cases, with null and a count of 0 for the run without gains.
    cpu_setGains(state.range(0) ? gains : nullptr, state.range(0) ? 18 : 0);
    std::vector<uint8_t> y(size_t(4096) * 2048), u(size_t(2048) * 1024), v(size_t(2048) * 1024);
    VellaraPicture out{};
    out.format = VELLARA_PICTURE_I420;
    out.width = 4096;
    out.height = 2048;
    out.planes[0] = y.data();
    out.planes[1] = u.data();
    out.planes[2] = v.data();
    out.strides[0] = 4096;
    out.strides[1] = out.strides[2] = 2048;
    for (auto _ : state) benchmark::DoNotOptimize(cpu_render(ring.pictures.data(), &out));
    // The setting is not tied to a local object, so it is cleared here before other benchmarks
    // run.
    cpu_setGains(nullptr, 0);
}
// Argument pairs are (gains, threads), so runs with and without gains sit next to each other for
// the same thread setting. Real time is used because the main thread's CPU time would miss work
// done on other threads.
BENCHMARK(BM_CpuRender)
    ->Args({0, 1})->Args({1, 1})->Args({0, 0})->Args({1, 0})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
