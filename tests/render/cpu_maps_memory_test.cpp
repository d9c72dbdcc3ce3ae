// The CPU renderer's memory across a change of picture size: the maps for the new size are
// built after the old ones are released, so that the heap never holds both sets (the size
// check allows for one). The heap is measured by this executable's own operator new.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "exposure/camera_gains.h"
#include "render/cpu/cpu_renderer.h"
#include "rig/rig_load.h"
#include "rig/rig_store.h"
#include "tests/render/cpu_frames.h"

namespace {

// Bytes the heap holds through operator new, and the most it has held since the last reset.
std::atomic<long long> liveBytes{0}, peakBytes{0};

void* allocate(std::size_t n) {
    void* p = std::malloc(n == 0 ? 1 : n);
    if (p == nullptr) throw std::bad_alloc();
    const long long now = liveBytes += static_cast<long long>(malloc_usable_size(p));
    long long peak = peakBytes.load();
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
    }
    return p;
}

void release(void* p) {
    if (p == nullptr) return;
    liveBytes -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

namespace vellara::cpu {
namespace {

using testing::CameraPicture;

TEST(CpuMapsMemory, ASizeChangeNeverHoldsTwoSetsOfMaps) {
    synth::FisheyeRig rig;
    rig.cameras = 6;
    rig.size = 192;
    rig.supersample = 1;
    const std::string path = testing::writeRigProject(rig, "cpu_maps_memory_test.pto");
    RigStore store;
    ASSERT_LE(loadRig(store, path.c_str(), rig.cameras, nullptr), 1);

    constexpr int kW = 640, kH = 320;
    CpuRenderer renderer;
    renderer.setThreads(2);
    ASSERT_EQ(renderer.prepare(store.cameras, store.cameraCount, rigPrepared(store), {kW, kH, 0, 1.0f}, OutputMarks{}, NadirSetting{}),
              0);
    synth::FisheyeRig other = rig;
    other.size = rig.size / 2 + 1;
    auto full = testing::sceneFrames(rig);
    auto small = testing::sceneFrames(other);
    std::vector<VellaraPicture> fullPictures, smallPictures;
    for (CameraPicture& f : full) fullPictures.push_back(f.picture());
    for (CameraPicture& f : small) smallPictures.push_back(f.picture());
    const std::vector<PictureView> fullIn = testing::viewsOf(fullPictures), smallIn = testing::viewsOf(smallPictures);
    const CameraGains gains;
    testing::OutputFrame out(kW, kH);
    ASSERT_TRUE(renderer.render(fullIn.data(), &out.view, gains));  // the first frame places the taps
    const long long before = static_cast<long long>(renderer.maps()->bytes());

    for (const auto* in : {&smallIn, &fullIn}) {
        peakBytes = liveBytes.load();
        const long long start = liveBytes.load();
        ASSERT_TRUE(renderer.render(in->data(), &out.view, gains));
        const long long after = static_cast<long long>(renderer.maps()->bytes());
        const long long growth = peakBytes.load() - start;
        SCOPED_TRACE(::testing::Message() << "maps of " << before << " bytes, then " << after << "; the heap grew by "
                                          << growth << " at most");
        // Both sets alive at once would have grown the heap by the new set at least.
        EXPECT_GT(after, 0);
        EXPECT_LT(growth, after);
    }
    releaseRig(store);
}

}  // namespace
}  // namespace vellara::cpu
