// The CPU renderer: sample maps for the prepared rig and an output size, then per frame a
// gather and blend of the cameras' 4:2:0 pictures into an I420 or RGBA picture, in row
// bands on a pool of worker threads. No GL anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "exposure/camera_gains.h"
#include "render/cpu/gain_rows.h"
#include "render/cpu/plain_rows.h"
#include "render/cpu/nadir_layer.h"
#include "render/cpu/row_kernels.h"
#include "render/cpu/map_builder.h"
#include "render/cpu/map_placement.h"
#include "render/cpu/sample_map.h"
#include "render/cpu/tap_encodings.h"
#include "render/cpu/worker_pool.h"
#include "render/nadir_patch.h"
#include "picture/picture_view.h"
#include "rig/output_marks.h"

namespace vellara::cpu {

// The output that a prepare makes maps for: its size, layout and vertical scale.
struct OutputShape {
    int32_t width = 0, height = 0;
    int32_t layout = 0;
    float verticalScale = 1.0f;
};

class CpuRenderer {
public:
    // Take effect at the next prepare. Threads: 0 or less for every core. Filters other
    // than 0 and 1 are ignored.
    void setThreads(int32_t count) { threads_ = count; }
    void setFilter(int32_t filter);
    // The most bytes the maps may take; 0 (the default) for the machine's physical memory.
    void setMemoryLimit(std::size_t bytes) { memoryLimit_ = bytes; }
    // The C references instead of the SIMD twins (the benchmark's plain loop).
    void usePlainKernels(bool plain) { plainKernels_ = plain; }
    // Off: from the next frame no run has windows, and seams read steps (the tests compare
    // both roads).
    void useWindows(bool on) { windows_ = on; }

    // cpu_prepare's work, on a rig's cameras: maps for the output with the marks of eng_render
    // (`marks`) and the nadir patch, both as they are now. Results as cpu_prepare's.
    int32_t prepare(const CameraRecord* rig, int32_t count, bool rigPrepared, const OutputShape& shape,
                    const OutputMarks& marks, const NadirSetting& nadir);
    // The same on cameras of the caller's (tests: cameras whose image mapping is their own).
    int32_t prepare(std::vector<MapCamera> cameras, bool rigPrepared, const OutputShape& shape,
                    const OutputMarks& marks, const NadirSetting& nadir);
    // cpu_render's work, each camera's samples under its gains: true when the frame was drawn
    // into the output's planes.
    bool render(const PictureView* inputs, const PictureView* output, const CameraGains& gains);
    void clean();

    bool ready() const { return maps_ != nullptr; }
    const SampleMaps* maps() const { return maps_.get(); }
    int threads() const { return pool_ ? pool_->threads() : 0; }

private:
    int32_t build();
    // The maps placed for the frame's planes (made again only when the planes' layout or
    // bounds differ from the last frame's), and the planes told the layout of their taps.
    void placeTaps(std::vector<SourcePlane>& planes);
    // Luma rows [row0, row1) of a band (row0 even, so that the chroma rows split with them).
    void renderBand(const MapBand& band, int32_t row0, int32_t row1, const std::vector<SourcePlane>& planes,
                    uint8_t* const* out, const std::ptrdiff_t* strides);

    int32_t threads_ = 0;
    MapFilter filter_ = MapFilter::Bilinear;
    std::size_t memoryLimit_ = 0;
    bool plainKernels_ = false;
    bool windows_ = true;

    std::unique_ptr<WorkerPool> pool_;
    int poolThreads_ = -1;
    MapRequest request_;
    std::unique_ptr<SampleMaps> maps_;
    std::vector<uint8_t> scratch_;  // the I420 frame under an RGBA output
    NadirLayer nadir_;               // the nadir patch as of the last prepare
    FrameCorrections corrections_;   // the cameras' gains for the frame drawn
    // A frame's input sizes and planes, kept so that a frame allocates nothing.
    std::vector<FrameSize> sizes_;
    std::vector<SourcePlane> planes_;
};

// Whether a picture is a usable camera input (I420 or NV12 of at least kSmallestFrame
// samples each way, planes present, rows no shorter than the width); exposed for tests.
bool usableInput(const PictureView& p);

}  // namespace vellara::cpu
