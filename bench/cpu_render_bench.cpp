// The CPU renderer on one 4096 x 2048 frame of six 1920 x 1920 fisheye cameras (the
// pipeline benchmark's rig), luma and chroma, seams blended: nanoseconds per output pixel on
// one thread and on every core, for the library's kernels, the plain C loop over the same
// maps, bicubic, and OpenCV's remap doing the same gathers band by band; also cpu_prepare's
// time and the maps' bytes per output pixel.
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "exposure/camera_gains.h"
#include "render/cpu/cpu_renderer.h"
#include "render/cpu/row_kernels.h"
#include "rig/rig_load.h"
#include "rig/rig_store.h"
#include "synth/fisheye_rig.h"
#include "tests/support/test_rig.h"

namespace {

using namespace vellara;
using namespace vellara::cpu;

constexpr int kW = 4096, kH = 2048, kFrame = 1920, kCameras = 6;
constexpr int kRemapRow = 4096;

// The rig of bench/pipeline_rig.cpp, loaded once (no GL), and six I420 frames of busy
// content (what they show does not change the work).
struct Rig {
    std::vector<std::vector<uint8_t>> bytes;
    std::vector<PictureView> pictures;
    Rig() {
        synth::FisheyeRig rig;
        rig.cameras = kCameras;
        rig.size = kFrame;
        const std::string path = "/tmp/vellara_cpu_render_bench.pto";
        std::ofstream(path) << synth::ptoText(rig, {});
        if (loadRig(testRig(), path.c_str(), kCameras, nullptr) > 1) std::abort();
        const int c = kFrame / 2;
        for (int i = 0; i < kCameras; ++i) {
            std::vector<uint8_t> b(std::size_t(kFrame) * kFrame + 2 * std::size_t(c) * c);
            uint32_t x = 12345u + i;
            for (auto& v : b) v = static_cast<uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
            bytes.push_back(std::move(b));
        }
        for (int i = 0; i < kCameras; ++i) {
            PictureView p{};
            p.format = PictureFormat::I420;
            p.width = p.height = kFrame;
            p.planes[0] = bytes[i].data();
            p.planes[1] = p.planes[0] + std::size_t(kFrame) * kFrame;
            p.planes[2] = p.planes[1] + std::size_t(c) * c;
            p.strides[0] = kFrame;
            p.strides[1] = p.strides[2] = c;
            pictures.push_back(p);
        }
    }
};
Rig& rig() {
    static Rig r;
    return r;
}

struct Output {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(std::size_t(kW) * kH * 3 / 2);
    PictureView picture{};
    Output() {
        picture.format = PictureFormat::I420;
        picture.width = kW;
        picture.height = kH;
        picture.planes[0] = bytes.data();
        picture.planes[1] = picture.planes[0] + std::size_t(kW) * kH;
        picture.planes[2] = picture.planes[1] + std::size_t(kW / 2) * (kH / 2);
        picture.strides[0] = kW;
        picture.strides[1] = picture.strides[2] = kW / 2;
    }
};

int threadsOf(const benchmark::State& state) {
    return state.range(0) > 0 ? static_cast<int>(state.range(0)) : static_cast<int>(std::thread::hardware_concurrency());
}

void perPixel(benchmark::State& state, double seconds) {
    state.counters["ns_per_px"] = benchmark::Counter(seconds * 1e9 / (double(kW) * kH), benchmark::Counter::kAvgIterations);
    state.counters["threads"] = threadsOf(state);
}

// Gains a little off one for every camera: the corrected rows, as a stitch draws them.
CameraGains gainsOf(bool on) {
    CameraGains gains;
    if (!on) return gains;
    std::vector<float> g;
    for (int i = 0; i < 3 * kCameras; ++i) g.push_back(0.94f + 0.02f * float(i % 5));
    gains.set(g.data(), static_cast<int32_t>(g.size()));
    return gains;
}

// range(0): threads (0 every core); range(1): 1 for the plain C loop; range(2): filter;
// range(3): 1 with the marks of eng_render (logo grid, corner-pixel rows), 0 without them,
// as `vellara stitch` draws by default; range(4): 1 with exposure gains (a stitch's default).
void BM_CpuRender(benchmark::State& state) {
    const CameraGains gains = gainsOf(state.range(4) != 0);
    CpuRenderer renderer;
    const bool marked = state.range(3) != 0;
    const OutputMarks marks{marked, marked};
    renderer.setThreads(static_cast<int32_t>(state.range(0)));
    renderer.setFilter(static_cast<int32_t>(state.range(2)));
    renderer.usePlainKernels(state.range(1) != 0);
    if (renderer.prepare(testRig().cameras, testRig().cameraCount, rigPrepared(testRig()), {kW, kH, 0, 1.0f}, marks, NadirSetting{}) != 0)
        state.SkipWithError("prepare");
    Output out;
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!renderer.render(rig().pictures.data(), &out.picture, gains)) state.SkipWithError("render");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    perPixel(state, seconds);
    // After a frame: with what the renderer adds for the pictures' layout (the seams' steps).
    if (renderer.maps() != nullptr)
        state.counters["map_bytes_per_px"] = double(renderer.maps()->bytes()) / (double(kW) * kH);
}

void BM_CpuPrepare(benchmark::State& state) {
    rig();
    CpuRenderer renderer;
    renderer.setThreads(static_cast<int32_t>(state.range(0)));
    for (auto _ : state) {
        if (renderer.prepare(testRig().cameras, testRig().cameraCount, rigPrepared(testRig()), {kW, kH, 0, 1.0f}, OutputMarks{}, NadirSetting{}) != 0)
            state.SkipWithError("prepare");
    }
    state.counters["map_bytes_per_px"] = double(renderer.maps()->bytes()) / (double(kW) * kH);
    state.counters["threads"] = threadsOf(state);
}

// OpenCV's remap with fixed-point maps (16-bit positions, 5-bit fraction tables) doing the
// gathers of the same maps: per band and plane, each camera's taps as one row, then the
// same blends. The maps' form for OpenCV is built before the timing.
struct CvPlane {
    std::vector<cv::Mat> map1, map2;          // per camera: 1 x n positions and fractions
    std::vector<std::vector<uint32_t>> index;  // per camera: where each gathered tap goes
};
struct CvBand {
    CvPlane luma, chroma;
};

CvPlane cvPlaneOf(const PlaneBand& p) {
    CvPlane out;
    out.map1.resize(kCameras);
    out.map2.resize(kCameras);
    out.index.resize(kCameras);
    std::vector<std::vector<cv::Vec2s>> xy(kCameras);
    std::vector<std::vector<uint16_t>> frac(kCameras);
    auto add = [&](int camera, uint32_t i) {
        xy[camera].push_back(cv::Vec2s(static_cast<short>(tapX(p.taps[i])), static_cast<short>(tapY(p.taps[i]))));
        const int fx = p.fractions[i] & 0xFF, fy = p.fractions[i] >> 8;
        frac[camera].push_back(static_cast<uint16_t>((fy >> 3) * cv::INTER_TAB_SIZE + (fx >> 3)));
        out.index[camera].push_back(i);
    };
    for (const Run& r : p.runs) {
        const bool two = r.kind == RunKind::Pair || r.kind == RunKind::Seam;
        if (r.kind == RunKind::Copy || r.kind == RunKind::Weighted || two)
            for (uint32_t k = 0; k < r.count; ++k) add(r.camera, r.first + k);
        if (two)
            for (uint32_t k = 0; k < r.count; ++k) add(r.camera2, r.first + r.count + k);
    }
    for (int c = 0; c < kCameras; ++c) {
        out.map1[c] = cv::Mat(xy[c], true).reshape(2, 1);
        out.map2[c] = cv::Mat(frac[c], true).reshape(1, 1);
    }
    return out;
}

void drawGathered(const PlaneBand& p, int rows, const uint8_t* gathered, int base, uint8_t* out, std::ptrdiff_t stride) {
    const RowKernels& k = rowKernels();
    for (int row = 0; row < rows; ++row, out += stride) {
        for (uint32_t r = p.rowRuns[row]; r < p.rowRuns[row + 1]; ++r) {
            const Run& run = p.runs[r];
            uint8_t* dst = out + run.x;
            const uint8_t* g = gathered + run.first;
            const uint16_t* w = p.weights.data() + run.weights;
            switch (run.kind) {
            case RunKind::Black: std::memset(dst, base, run.count); break;
            case RunKind::Copy: std::memcpy(dst, g, run.count); break;
            case RunKind::Weighted: k.blendOne(g, w, base, dst, run.count); break;
            case RunKind::Pair: k.blendPair(g, g + run.count, w, w + run.count, base, dst, run.count); break;
            case RunKind::Seam: k.blendSeam(g, g + run.count, w, dst, run.count); break;
            case RunKind::Many: break;  // a handful of samples a frame; left out here
            }
        }
    }
}

void BM_OpenCvRemap(benchmark::State& state) {
    rig();
    CpuRenderer renderer;
    renderer.setThreads(static_cast<int32_t>(state.range(0)));
    if (renderer.prepare(testRig().cameras, testRig().cameraCount, rigPrepared(testRig()), {kW, kH, 0, 1.0f}, OutputMarks{}, NadirSetting{}) != 0)
            state.SkipWithError("prepare");
    const SampleMaps& maps = *renderer.maps();
    std::vector<CvBand> bands;
    for (const MapBand& b : maps.bands) bands.push_back({cvPlaneOf(b.luma), cvPlaneOf(b.chroma)});
    cv::setNumThreads(0);  // the bands are the parallel work, as in the library
    WorkerPool pool(static_cast<int>(state.range(0)));
    Output out;
    const int c = kFrame / 2;
    std::vector<cv::Mat> y, u, v;
    for (const PictureView& p : rig().pictures) {
        y.emplace_back(kFrame, kFrame, CV_8UC1, p.planes[0], p.strides[0]);
        u.emplace_back(c, c, CV_8UC1, p.planes[1], p.strides[1]);
        v.emplace_back(c, c, CV_8UC1, p.planes[2], p.strides[2]);
    }
    auto gatherPlane = [&](const CvPlane& cp, const std::vector<cv::Mat>& src, std::vector<uint8_t>& gathered,
                           std::size_t taps) {
        gathered.resize(taps);
        cv::Mat row;
        for (int cam = 0; cam < kCameras; ++cam) {
            if (cp.index[cam].empty()) continue;
            const std::vector<uint32_t>& idx = cp.index[cam];
            const int n = static_cast<int>(idx.size());
            for (int a = 0; a < n; a += kRemapRow) {  // remap takes rows shorter than 32767
                const int b = std::min(n, a + kRemapRow);
                cv::remap(src[cam], row, cp.map1[cam].colRange(a, b), cp.map2[cam].colRange(a, b), cv::INTER_LINEAR,
                          cv::BORDER_REPLICATE);
                const uint8_t* g = row.ptr<uint8_t>();
                for (int k = a; k < b; ++k) gathered[idx[k]] = g[k - a];
            }
        }
    };
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        pool.parallelFor(static_cast<int>(bands.size()), [&](int b) {
            thread_local std::vector<uint8_t> gathered;
            const MapBand& band = maps.bands[b];
            const int c0 = band.row0 / 2, rows = band.row1 - band.row0, crows = (band.row1 + 1) / 2 - c0;
            gatherPlane(bands[b].luma, y, gathered, band.luma.taps.size());
            drawGathered(band.luma, rows, gathered.data(), 16, out.picture.planes[0] + std::ptrdiff_t(band.row0) * kW, kW);
            gatherPlane(bands[b].chroma, u, gathered, band.chroma.taps.size());
            drawGathered(band.chroma, crows, gathered.data(), 128, out.picture.planes[1] + std::ptrdiff_t(c0) * (kW / 2), kW / 2);
            gatherPlane(bands[b].chroma, v, gathered, band.chroma.taps.size());
            drawGathered(band.chroma, crows, gathered.data(), 128, out.picture.planes[2] + std::ptrdiff_t(c0) * (kW / 2), kW / 2);
        });
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    perPixel(state, seconds);
}

void threadsArgs(benchmark::internal::Benchmark* b, int plain, int filter, int marks = 1, int gains = 0) {
    b->ArgNames({"threads", "plain", "filter", "marks", "gains"});
    for (int t : {1, 0}) b->Args({t, plain, filter, marks, gains});
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
}

}  // namespace

BENCHMARK(BM_CpuRender)->Apply([](benchmark::internal::Benchmark* b) { threadsArgs(b, 0, 0); });
BENCHMARK(BM_CpuRender)->Apply([](benchmark::internal::Benchmark* b) { threadsArgs(b, 0, 0, 0); });
BENCHMARK(BM_CpuRender)->Apply([](benchmark::internal::Benchmark* b) { threadsArgs(b, 0, 0, 0, 1); });
BENCHMARK(BM_CpuRender)->Apply([](benchmark::internal::Benchmark* b) { threadsArgs(b, 1, 0); });
BENCHMARK(BM_CpuRender)->Apply([](benchmark::internal::Benchmark* b) { threadsArgs(b, 0, 1); });
BENCHMARK(BM_OpenCvRemap)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_CpuPrepare)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    rig();  // load before any timing
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
