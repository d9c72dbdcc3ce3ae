// The lookup-texture build of one camera, side by side: the plain per-texel camera model
// with the standard math functions (the baseline), the hoisted scalar loop, and the AVX2
// kernel the library uses; plus the whole load of a six-camera rig.
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/headless_gl.h"
#include "render/remap_texture.h"
#include "rig/camera_model.h"
#include "rig/camera_record.h"
#include "rig/remap_texels.h"
#include "rig/rig_load.h"
#include "rig/rig_store.h"
#include "tests/render/test_engine.h"
#include "tests/rig/ring_of_six.h"

namespace {

using namespace vellara;

struct Setup {
    std::unique_ptr<HeadlessGlContext> context;
    std::string ring100, ring200;
    CameraModel model;  // camera 1 of the 200° rig, as prepared by a load
    RemapGrid grid;
};

std::string writeRing(double hfov) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp ? tmp : "/tmp") + "/vellara_remap_bench_" +
                             std::to_string(int(hfov)) + ".pto";
    std::ofstream(path) << vellara::testing::ringOfSixPto(hfov);
    return path;
}

Setup& setup() {
    static Setup* s = [] {
        auto* made = new Setup;
        std::string error;
        made->context = HeadlessGlContext::create(&error);
        if (!made->context) {
            std::fprintf(stderr, "no GL context: %s\n", error.c_str());
            std::exit(1);
        }
        glewInit();  // 4 without a GLX display, after loading every entry point
        made->ring100 = writeRing(100);
        made->ring200 = writeRing(200);
        if (loadRigWithTextures(testEngine(), testRig(), made->ring200.c_str(), 6, nullptr) > 1) std::exit(1);
        const CameraRecord& c = testRig().cameras[1];
        made->model = cameraModelOf(c);
        made->grid.coverage = c.coverage;
        made->grid.minElevation = c.minElevation;
        made->grid.maxElevation = c.maxElevation;
        releaseRig(testRig());
        return made;
    }();
    return *s;
}

void perTexel(benchmark::State& state) {
    // Seconds per texel, printed with its SI prefix (108n is 108 ns).
    state.counters["per_texel"] = benchmark::Counter(
        double(kRemapTexels),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <void (*Fill)(const CameraModel&, const RemapGrid&, uint32_t*)>
void remapBuild(benchmark::State& state) {
    Setup& s = setup();
    std::vector<uint32_t> words(kRemapTexels);
    for (auto _ : state) {
        Fill(s.model, s.grid, words.data());
        benchmark::DoNotOptimize(words.data());
        benchmark::ClobberMemory();
    }
    perTexel(state);
    if (Fill == fillRemapWordsPlain) return;
    // Words against the baseline's: identical, or each 16-bit half within 1.
    std::vector<uint32_t> plain(kRemapTexels);
    fillRemapWordsPlain(s.model, s.grid, plain.data());
    double differing = 0, farOff = 0;
    for (std::size_t t = 0; t < kRemapTexels; ++t) {
        if (words[t] == plain[t]) continue;
        ++differing;
        const int dU = int16_t(uint16_t((words[t] >> 16) - (plain[t] >> 16)));
        const int dV = int16_t(uint16_t((words[t] & 0xFFFF) - (plain[t] & 0xFFFF)));
        if (dU < -1 || dU > 1 || dV < -1 || dV > 1) ++farOff;
    }
    state.counters["mismatches"] = differing;
    state.counters["beyond_1"] = farOff;
    state.counters["identical_pct"] = 100.0 * (1.0 - differing / double(kRemapTexels));
}

void BM_RemapPlainBaseline(benchmark::State& state) { remapBuild<fillRemapWordsPlain>(state); }
void BM_RemapHoisted(benchmark::State& state) { remapBuild<fillRemapWordsHoisted>(state); }
void BM_RemapLibrary(benchmark::State& state) { remapBuild<fillRemapWords>(state); }
BENCHMARK(BM_RemapPlainBaseline)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RemapHoisted)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RemapLibrary)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The whole eng_load of a six-camera rig: read, prepare (coverage searches), six textures.
void BM_LoadSixCameraRig(benchmark::State& state) {
    Setup& s = setup();
    const std::string& path = state.range(0) == 200 ? s.ring200 : s.ring100;
    for (auto _ : state) {
        const int32_t result = loadRigWithTextures(testEngine(), testRig(), path.c_str(), 6, nullptr);
        if (result > 1) state.SkipWithError("the rig did not load");
        glFinish();
    }
    releaseRig(testRig());
}
BENCHMARK(BM_LoadSixCameraRig)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
