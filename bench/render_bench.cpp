// eng_render on llvmpipe for a six-camera fisheye rig (1920 x 1920 inputs): mono 4096 x 2048
// and over-under 4096 x 4096, with a breakdown of the mono frame. `--dump-frames=DIR` also
// writes the six NV12 input frames, so that a script can time another converter on them.
#include <GL/glew.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/headless_gl.h"
#include "render/engine.h"
#include "render/logo_overlay.h"
#include "render/remap_texture.h"
#include "render/render_pass.h"
#include "rig/rig_load.h"
#include "rig/rig_store.h"
#include "tests/render/angular_rig.h"
#include "tests/render/test_engine.h"

namespace {

// CPU seconds of the whole process, llvmpipe's rendering threads included: far less
// sensitive to other load on the machine than the wall clock.
double processSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// Reports the process CPU time per iteration beside the wall clock.
template <class Body>
void timed(benchmark::State& state, Body body) {
    const double start = processSeconds();
    for (auto _ : state) body();
    state.counters["process_cpu_ms"] = benchmark::Counter(
        (processSeconds() - start) * 1e3 / static_cast<double>(state.iterations()));
}

constexpr int kCameras = 6, kFrameSize = 1920;
constexpr double kFov = 200.0;  // degrees, the lens of every camera

struct Bench {
    std::unique_ptr<vellara::HeadlessGlContext> context;
    std::vector<vellara::testing::Nv12Frame> frames;
    std::vector<vellara::testing::FrameTextures> planes;
    std::vector<vellara::Texture> outputs;  // 4096 x 2048, 4096 x 4096
};
Bench* bench = nullptr;

vellara::testing::Nv12Frame cameraFrame(int camera) {
    // A grid over a gradient, different per camera: texture for the samplers to fetch.
    return vellara::testing::paintedFrame(
        kFrameSize, kFrameSize,
        [camera](int x, int y) {
            const bool line = (x + camera * 7) % 64 < 3 || (y + camera * 11) % 64 < 3;
            return static_cast<uint8_t>(line ? 235 : 40 + (x + y) * 150 / (2 * kFrameSize));
        },
        [camera](int x, int y) {
            return std::make_pair(static_cast<uint8_t>(90 + camera * 12),
                                  static_cast<uint8_t>(100 + (y * 60) / (kFrameSize / 2)));
        });
}

bool setUp(std::string& error) {
    bench = new Bench;
    bench->context = vellara::HeadlessGlContext::create(&error);
    if (!bench->context) return false;
    glewInit();  // answers 4 without a display, after loading every entry point
    vellara::engineInit(vellara::testEngine(), vellara::testRig());

    const std::string path = "/tmp/vellara_render_bench_" + std::to_string(getpid()) + ".pto";
    {
        std::ofstream pto(path);
        pto << "# six-camera fisheye ring\n";
        for (int i = 0; i < kCameras; ++i)
            pto << "i w" << kFrameSize << " h" << kFrameSize << " f2 v" << kFov << " y"
                << (-180 + 60 * i) << " p0 r0 a0 b0 c0 d0 e0\n";
        pto << "# end\n";
    }
    std::vector<int32_t> order(kCameras);
    const int32_t result = vellara::loadRigWithTextures(vellara::testEngine(), vellara::testRig(), path.c_str(), kCameras, order.data());
    std::remove(path.c_str());
    if (result != 0 && result != 1) {
        error = "the rig did not load: " + std::to_string(result);
        return false;
    }
    for (int i = 0; i < kCameras; ++i) {
        bench->frames.push_back(cameraFrame(i));
        bench->planes.push_back(vellara::testing::uploadFrame(bench->frames.back()));
    }
    bench->outputs.push_back(vellara::testing::makeOutputTexture(4096, 2048));
    bench->outputs.push_back(vellara::testing::makeOutputTexture(4096, 4096));
    return true;
}

std::vector<uint32_t> textureArray(uint32_t output) {
    std::vector<uint32_t> names;
    for (const auto& p : bench->planes) names.push_back(p.luma.get());
    for (const auto& p : bench->planes) names.push_back(p.chroma.get());
    names.push_back(output);
    return names;
}

void renderFrames(benchmark::State& state, int output, int width, int height, int32_t layout,
                  vellara::PassCuts cuts = {}) {
    const auto names = textureArray(bench->outputs[output].get());
    vellara::engineSetInOutput(vellara::testEngine(), width, height);
    vellara::passCuts(vellara::testEngine()) = cuts;
    vellara::renderFrame(vellara::testEngine(), vellara::testRig(), names.data(), layout, 1.0f);  // warm-up
    timed(state, [&] { vellara::renderFrame(vellara::testEngine(), vellara::testRig(), names.data(), layout, 1.0f); });
    vellara::passCuts(vellara::testEngine()) = {};
}

void BM_EngRenderMono4096x2048(benchmark::State& state) { renderFrames(state, 0, 4096, 2048, 0); }
void BM_EngRenderOverUnder4096x4096(benchmark::State& state) { renderFrames(state, 1, 4096, 4096, 2); }

// The same frames with the passes uncut (the whole intermediate texture and chain for every
// camera), and with one cut at a time: what each cut saves, in the same run.
void BM_MonoWholePasses(benchmark::State& state) { renderFrames(state, 0, 4096, 2048, 0, {false, false}); }
void BM_OverUnderWholePasses(benchmark::State& state) {
    renderFrames(state, 1, 4096, 4096, 2, {false, false});
}
void BM_MonoColumnCutOnly(benchmark::State& state) { renderFrames(state, 0, 4096, 2048, 0, {true, false}); }
void BM_MonoLevelCutOnly(benchmark::State& state) { renderFrames(state, 0, 4096, 2048, 0, {false, true}); }

// Breakdown of the uncut mono frame: layout 7 runs every intermediate pass and mipmap chain
// whole (no strip reads them, so nothing is cut) and the logo, but places no strip, so
// strips = uncut mono - this.
void BM_MonoWithoutStrips(benchmark::State& state) { renderFrames(state, 0, 4096, 2048, 7); }

void BM_MipmapChainsOnly(benchmark::State& state) {
    glBindTexture(GL_TEXTURE_2D, vellara::engineObjects(vellara::testEngine())->intermediateTexture.get());
    timed(state, [] {
        for (int i = 0; i < kCameras; ++i) glGenerateMipmap(GL_TEXTURE_2D);
        glFinish();
    });
}

void BM_ClearAndLogoOnly(benchmark::State& state) {
    vellara::engineSetInOutput(vellara::testEngine(), 4096, 2048);
    glBindFramebuffer(GL_FRAMEBUFFER, vellara::engineObjects(vellara::testEngine())->framebuffer.get());
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                           bench->outputs[0].get(), 0);
    timed(state, [] {
        glClear(GL_COLOR_BUFFER_BIT);
        vellara::drawLogoOverlay(vellara::testEngine(), 0, 1.0f);
        glFinish();
    });
}

void dumpFrames(const std::string& folder) {
    for (int i = 0; i < kCameras; ++i) {
        std::ofstream out(folder + "/camera_" + std::to_string(i) + ".nv12", std::ios::binary);
        const auto& f = bench->frames[i];
        out.write(reinterpret_cast<const char*>(f.y.data()), static_cast<std::streamsize>(f.y.size()));
        out.write(reinterpret_cast<const char*>(f.uv.data()), static_cast<std::streamsize>(f.uv.size()));
    }
}

}  // namespace

BENCHMARK(BM_EngRenderMono4096x2048)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EngRenderOverUnder4096x4096)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MonoWholePasses)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OverUnderWholePasses)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MonoColumnCutOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MonoLevelCutOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MonoWithoutStrips)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MipmapChainsOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ClearAndLogoOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    std::string dumpFolder;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--dump-frames=", 14) == 0) dumpFolder = argv[i] + 14;
        else rest.push_back(argv[i]);
    }
    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    std::string error;
    if (!setUp(error)) {
        std::fprintf(stderr, "render_bench: %s\n", error.c_str());
        return 1;
    }
    if (!dumpFolder.empty()) dumpFrames(dumpFolder);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    vellara::engineClean(vellara::testEngine(), vellara::testRig());
    return 0;
}
