// Exports of publishing work: the cameras' exposure gains, the library's marks, the nadir
// patch, kept in the default session's publishing settings (render/publish_settings.h).
#include <cmath>
#include <mutex>
#include <vector>

#include "api/VellaraEngine.h"
#include "api/default_session.h"
#include "api/picture_view_of.h"
#include "api/session_calls.h"
#include "exposure/gain_solver.h"
#include "exposure/overlap_stats.h"
#include "exposure/rig_overlaps.h"
#include "render/nadir_patch.h"
#include "rig/camera_record.h"
#include "rig/rig_store.h"

namespace vellara {
namespace {

// The sample plan of the last rig estimated, kept while the rig's cameras stay as they were:
// planning evaluates both camera models at every sample, which costs more than reading them.
struct PlanCache {
    // Guards both vectors below. It must stay held for as long as the plan is read, since planFor
    // returns a reference into the cache.
    std::mutex lock;
    // The rig that pairs was planned for; the two belong together and are replaced together.
    std::vector<OverlapCamera> cameras;
    std::vector<OverlapPair> pairs;
};

const std::vector<OverlapPair>& planFor(PlanCache& cache, const std::vector<OverlapCamera>& rig) {
    if (!sameCameras(cache.cameras, rig)) {
        // Planned before the cameras are replaced, so if planning throws, the old rig and its old
        // plan still match.
        cache.pairs = planOverlaps(rig);
        cache.cameras = rig;
    }
    return cache.pairs;
}

}  // namespace

namespace api {

// Returns -1 for a rig that is not ready and -2 for bad arguments. Inputs lie set after set, one
// picture per camera, and gains needs three floats per camera: 6 cameras need a gainCount of at
// least 18.
int32_t estimateGains(const RigStore& rig, const VellaraPicture* inputs, int32_t setCount,
                      float* gains, int32_t gainCount) {
    const CameraRecord* cameras = rig.cameras;
    const int32_t cameraCount = rig.cameraCount;
    if (!rigPrepared(rig) || cameras == nullptr || cameraCount <= 0) return -1;
    if (inputs == nullptr || gains == nullptr || setCount <= 0 || gainCount < 3 * cameraCount)
        return -2;
    static PlanCache cache;
    // The cache is shared by all callers and the lock lasts until the return, so concurrent
    // estimates take turns.
    const std::lock_guard<std::mutex> hold(cache.lock);
    const std::vector<OverlapPair>& pairs = planFor(cache, overlapCamerasOf(cameras, cameraCount));
    std::vector<PairStats> stats = emptyStats(pairs);
    std::vector<PictureView> set(static_cast<std::size_t>(cameraCount));
    for (int32_t k = 0; k < setCount; ++k) {
        // With 4 cameras, camera 1 of set 2 is input 2 * 4 + 1 = 9. The statistics add up over the
        // sets, while the views are overwritten for each one.
        for (int32_t i = 0; i < cameraCount; ++i)
            set[static_cast<std::size_t>(i)] = api::pictureViewOf(inputs[std::ptrdiff_t(k) * cameraCount + i]);
        addOverlapStats(pairs, set.data(), cameraCount, stats);
    }
    const std::vector<float> solved = solveGains(stats, cameraCount);
    // The caller's array is first written here, so an earlier exception leaves it as it was.
    for (size_t i = 0; i < solved.size(); ++i) gains[i] = solved[i];
    return agreeingPairs(stats);
}

// A null image clears the patch but keeps the last size. Refusals, 1 for the picture and 2 for the
// size, change nothing.
int32_t setNadir(NadirSetting& setting, const VellaraPicture* image, float sizeDegrees) {
    if (image == nullptr) {
        setting.image = NadirImage{};
        ++setting.generation;
        return 0;
    }
    if (image->format != VELLARA_PICTURE_RGBA || image->width <= 0 || image->height <= 0 ||
        image->planes[0] == nullptr || image->strides[0] < 4 * image->width)
        return 1;
    if (!std::isfinite(sizeDegrees) || !(sizeDegrees > 0.0f) || sizeDegrees > 180.0f) return 2;
    // Filled aside and moved in at the end, so a failed allocation leaves the current patch whole.
    NadirImage copy;
    copy.width = image->width;
    copy.height = image->height;
    copy.rgba.resize(size_t(copy.width) * size_t(copy.height) * 4);
    for (int32_t y = 0; y < copy.height; ++y) {
        // Rows are packed as they are copied: at width 100 and stride 512, row 3 goes from byte
        // 1536 to byte 1200.
        const uint8_t* row = image->planes[0] + std::ptrdiff_t(y) * image->strides[0];
        std::copy(row, row + 4 * copy.width, copy.rgba.begin() + std::ptrdiff_t(y) * 4 * copy.width);
    }
    setting.image = std::move(copy);
    setting.sizeDegrees = sizeDegrees;
    ++setting.generation;
    return 0;
}

}  // namespace api
}  // namespace vellara

extern "C" {

VELLARA_API int32_t eng_estimateGains(const VellaraPicture* inputs, int32_t setCount, float* gains,
                                      int32_t gainCount) {
    try {
        return vellara::api::estimateGains(vellara::api::defaultSession().rig, inputs, setCount, gains,
                                      gainCount);
    } catch (...) {
        return -3;
    }
}

// Estimated gains go only to the caller's array; they reach cpuRenderIn once they are passed in
// here.
VELLARA_API int32_t cpu_setGains(const float* gains, int32_t count) {
    try {
        return vellara::api::defaultSession().publish.gains.set(gains, count) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

VELLARA_API void eng_setMarks(int32_t logo, int32_t bands) {
    try { vellara::api::defaultSession().publish.marks = {logo != 0, bands != 0}; } catch (...) {}
}

VELLARA_API int32_t eng_setNadir(const VellaraPicture* image, float sizeDegrees) {
    try {
        return vellara::api::setNadir(vellara::api::defaultSession().publish.nadir, image, sizeDegrees);
    } catch (...) {
        return 3;
    }
}

}  // extern "C"
