// The CPU renderer's sample maps: for every output sample of the luma and chroma planes, the
// camera(s) whose strips cover it, where each is read and with what weight, built once per
// rig, output size, layout, vertical scale and filter. Rows are grouped in bands, the unit
// of parallel work; each band owns its data, so a band renders from its own memory only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "render/cpu/row_kernels.h"
#include "render/strip_math.h"
#include "rig/camera_model.h"
#include "rig/camera_record.h"

namespace vellara::cpu {

// A camera as the map builder sees it: the model, the strip geometry of every view and the
// project's image size; copied from the rig so that a rebuild needs no store.
struct MapCamera {
    CameraModel model;
    double yaw = 0, coverage = 0, minElevation = 0, maxElevation = 0;
    ViewAngles views[kViewCount] = {};
    int32_t width = 0, height = 0;
    // Image position (0..1, v from the top) of a camera-relative direction; empty for the
    // camera model's plain form (what the lookup texture holds).
    std::function<void(double alpha, double elevation, double& u, double& v)> project;
};
MapCamera mapCameraOf(const CameraRecord& record);

// The two marks of eng_render that the maps reproduce, each of which can be left out.
struct MapMarks {
    bool logo = true;       // the logo grid, alpha-blended over the frame
    bool zeroBands = true;  // lookup rows of 63-72 degrees read the camera's corner pixel
};

enum class MapFilter : int { Bilinear = 0, Bicubic = 1 };

// A picture size, luma samples.
struct FrameSize {
    int32_t width = 0, height = 0;
    bool operator==(const FrameSize& o) const { return width == o.width && height == o.height; }
    bool operator!=(const FrameSize& o) const { return !(*this == o); }
};

// Frames smaller than this are refused: bicubic taps reach 2 samples beyond a position on
// each side in the chroma planes.
inline constexpr int32_t kSmallestFrame = 8;
// Output rows per band (even, so a band's chroma rows are its own).
inline constexpr int32_t kBandRows = 32;

struct MapRequest {
    int32_t width = 0, height = 0, layout = 0;
    float verticalScale = 1;
    MapFilter filter = MapFilter::Bilinear;
    MapMarks marks;
    std::vector<MapCamera> cameras;
    std::vector<FrameSize> frames;  // per camera: the picture size positions are built for
};

// Fixed point. A position is the sample (x, y) of the top-left bilinear tap (bicubic: the
// second tap of the second row), as a tap in its camera's layout (built packed, x | y << 16;
// the renderer moves them into each picture's own layout), and its fraction fx | fy << 8 in 1/256
// of a sample; positions are clamped at build time so that every tap lies inside the plane.
// Weights are 1/16384 (kUnitWeight is 1).
inline constexpr int kWeightBits = 14;
inline constexpr uint32_t kUnitWeight = 1u << kWeightBits;
inline constexpr int kFractionOne = 256;

inline uint32_t packTap(uint32_t x, uint32_t y) { return x | y << 16; }
inline uint32_t tapX(uint32_t tap) { return tap & 0xFFFF; }
inline uint32_t tapY(uint32_t tap) { return tap >> 16; }

// What a run of samples of one row draws.
enum class RunKind : uint8_t {
    Black,     // nothing covers it: Y 16, U and V 128
    Copy,      // one camera at full weight
    Weighted,  // one camera at a weight of its own per sample
    Pair,      // two contributions (a seam), each with its weight
    Many,      // one sample of three or more contributions, listed in `many`
    Seam,      // two contributions whose weights sum to one: only the first camera's weights
               // are kept, the second's are kUnitWeight minus them
};

struct Run {
    uint16_t x = 0;       // first sample in the row
    uint16_t count = 0;   // samples (Many: 1)
    RunKind kind = RunKind::Black;
    uint8_t camera = 0;   // Copy, Weighted, Pair, Seam: the (first) camera; Many: contributions
    uint8_t camera2 = 0;  // Pair, Seam: the second camera
    uint8_t pad = 0;
    uint32_t first = 0;   // Copy, Weighted, Pair, Seam: first entry in taps and fractions (the
                          // second camera's follow after `count`); Many: first entry in many
    uint32_t weights = 0; // Weighted, Pair, Seam: first entry in weights (a Pair's second
                          // camera's follow after `count`)
};

struct ManyEntry {
    uint32_t tap;
    uint16_t fraction;
    uint16_t weight;
    uint8_t camera;
};

// Where a run's taps are kept as steps as well (see SeamSteps): its first entry in the
// band's steps, or kNoSteps, and each camera's first tap.
inline constexpr uint32_t kNoSteps = 0xFFFFFFFFu;
struct RunSteps {
    uint32_t at = kNoSteps;
    uint32_t origin[2] = {0, 0};
};

// One band of one plane kind (luma, or the chroma planes, which share their positions).
struct PlaneBand {
    std::vector<uint32_t> rowRuns;  // rows + 1 offsets into runs
    std::vector<Run> runs;
    std::vector<uint32_t> taps;
    std::vector<uint16_t> fractions;
    std::vector<uint16_t> weights;
    std::vector<ManyEntry> many;
    // The Seam runs' taps as 16-bit steps, fewer bytes for the seam kernels to read; made by
    // the renderer for the planes it reads (buildSeamSteps), empty until then.
    std::vector<RunSteps> runSteps;  // per run
    std::vector<int16_t> steps;
    // The Copy and Seam runs' taps as windows, eight samples to a window (buildRunWindows):
    // per run its first window or kNoWindows; a Seam's second camera's follow its first's.
    std::vector<uint32_t> runWindows;
    std::vector<TapWindow> windows;
    std::size_t bytes() const;
};

inline constexpr uint32_t kNoWindows = 0xFFFFFFFFu;
// The windows of run r of a band when it has them, else null.
inline const TapWindow* runWindowsOf(const PlaneBand& band, uint32_t r) {
    if (band.runWindows.empty() || band.runWindows[r] == kNoWindows) return nullptr;
    return band.windows.data() + band.runWindows[r];
}

// The steps of run r of a band when it has them, else null.
inline const RunSteps* runStepsOf(const PlaneBand& band, uint32_t r) {
    if (band.runSteps.empty() || band.runSteps[r].at == kNoSteps) return nullptr;
    return &band.runSteps[r];
}

// The logo over one band: stretches of a plane row, in the order eng_render draws the logos,
// each with a (value, alpha) byte pair per sample.
struct LogoSpan {
    int32_t row;  // plane row
    int32_t x, count;
    uint32_t first;  // pair index into values
};
struct LogoBand {
    std::vector<LogoSpan> luma, chroma;
    std::vector<uint8_t> lumaValues;  // Y, alpha pairs
    std::vector<uint8_t> uValues, vValues;  // U, alpha and V, alpha pairs; chroma's spans
    std::size_t bytes() const;
};

// What the maps' taps are placed for, per camera: the layout its luma and its chroma taps
// are in, and the limits the bands' steps and windows were made with (empty: none made yet);
// and whether runs were given windows (else only steps). Maps are placed for one picture
// layout at a time; decoders keep their strides, so that is the first frame's, for good.
struct MapPlacement {
    std::vector<TapLayout> luma, chroma;
    std::vector<long long> lumaStepLimits, chromaStepLimits;
    std::vector<long long> lumaWindowLimits, chromaWindowLimits;
    bool windows = false;
    bool operator==(const MapPlacement& o) const {
        return luma == o.luma && chroma == o.chroma && lumaStepLimits == o.lumaStepLimits &&
               chromaStepLimits == o.chromaStepLimits && lumaWindowLimits == o.lumaWindowLimits &&
               chromaWindowLimits == o.chromaWindowLimits && windows == o.windows;
    }
    bool operator!=(const MapPlacement& o) const { return !(*this == o); }
};

struct MapBand {
    int32_t row0 = 0, row1 = 0;  // luma rows [row0, row1); chroma rows [row0/2, (row1+1)/2)
    PlaneBand luma, chroma;
    LogoBand logo;
};

struct SampleMaps {
    int32_t width = 0, height = 0;
    MapFilter filter = MapFilter::Bilinear;
    int32_t cameraCount = 0;
    std::vector<FrameSize> frames;
    MapPlacement placement;  // the planes the taps are placed for (packed when built)
    std::vector<MapBand> bands;
    std::size_t bytes() const;
};

}  // namespace vellara::cpu
