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

constexpr int kSide = 1920;

struct Ring {
    std::vector<std::vector<uint8_t>> y, u, v;
    std::vector<VellaraPicture> pictures;
    bool loaded = false;

    Ring() {
        const std::string path = "/tmp/vellara_exposure_bench.pto";
        std::ofstream(path) << vellara::testing::ringOfSixPto(200.0);
        std::vector<int32_t> order(6);
        loaded = eng_load(path.c_str(), 6, order.data()) >= 0;
        std::remove(path.c_str());
        for (int c = 0; c < 6; ++c) {
            y.emplace_back(size_t(kSide) * kSide);
            u.emplace_back(size_t(kSide / 2) * (kSide / 2));
            v.emplace_back(size_t(kSide / 2) * (kSide / 2));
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
    static Ring ring;
    if (!ring.loaded) {
        state.SkipWithError("the ring of six did not load");
        return;
    }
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
    state.SetItemsProcessed(state.iterations() * 8192);  // output luma samples
}
BENCHMARK(BM_CorrectRow);

}  // namespace

BENCHMARK_MAIN();
