// The renderer's state and its frame: bands of rows, each drawn from its own maps with the
// row functions, then the logo over it, then (for RGBA) converted.
#include "render/cpu/cpu_renderer.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "render/cpu/row_kernels.h"

namespace vellara::cpu {

namespace {

constexpr int32_t kLargestOutput = 16384;
constexpr int32_t kLargestFrame = 65535;  // positions keep 16 bits a coordinate
constexpr int kMostCameras = 255;         // cameras are bytes in the maps

// Pages times page size: 4,194,304 pages of 4096 bytes give 16 GiB. When sysconf fails (it returns
// -1) the answer is the largest size_t, so the estimate in build then refuses nothing.
std::size_t physicalMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && size > 0 ? static_cast<std::size_t>(pages) * static_cast<std::size_t>(size)
                                 : static_cast<std::size_t>(-1);
}

// Strides may be negative, as in a picture stored bottom row first, so row lengths are checked by
// size without sign.
std::ptrdiff_t magnitude(std::ptrdiff_t s) { return s < 0 ? -s : s; }

// Only a first guess at the frame size. The first render compares it with the real pictures and
// rebuilds the maps if they differ.
FrameSize projectSize(const MapCamera& c) {
    // Until a picture says otherwise; pictures are sampled at their own size.
    return {std::clamp<int32_t>(c.width, kSmallestFrame, kLargestFrame),
            std::clamp<int32_t>(c.height, kSmallestFrame, kLargestFrame)};
}

// The output must match the prepared size exactly, since the maps hold positions for that size
// alone. Chroma widths round up: a 5-sample row needs 3 chroma samples. Nv12 is accepted as an
// input but not here.
bool usableOutput(const PictureView& p, int32_t width, int32_t height) {
    if (p.width != width || p.height != height) return false;
    if (p.format == PictureFormat::Rgba)
        return p.planes[0] != nullptr && magnitude(p.strides[0]) >= std::ptrdiff_t(4) * width;
    if (p.format != PictureFormat::I420) return false;
    const std::ptrdiff_t cw = (width + 1) / 2;
    return p.planes[0] && p.planes[1] && p.planes[2] && magnitude(p.strides[0]) >= width &&
           magnitude(p.strides[1]) >= cw && magnitude(p.strides[2]) >= cw;
}

}  // namespace

bool usableInput(const PictureView& p) {
    if (p.width < kSmallestFrame || p.height < kSmallestFrame || p.width > kLargestFrame ||
        p.height > kLargestFrame)
        return false;
    const std::ptrdiff_t cw = (p.width + 1) / 2;
    if (p.format == PictureFormat::I420)
        return p.planes[0] && p.planes[1] && p.planes[2] && magnitude(p.strides[0]) >= p.width &&
               magnitude(p.strides[1]) >= cw && magnitude(p.strides[2]) >= cw;
    // U and V alternate in one plane, so a row takes twice the rounded-up chroma width: a picture
    // 5 wide needs 6 bytes, one more than its luma row.
    if (p.format == PictureFormat::Nv12)
        return p.planes[0] && p.planes[1] && magnitude(p.strides[0]) >= p.width &&
               magnitude(p.strides[1]) >= 2 * cw;
    return false;
}

// Changes only the setting. Frames are drawn with maps_->filter and rebuilt with request_.filter,
// so maps already made stay consistent with their kernels.
void CpuRenderer::setFilter(int32_t filter) {
    if (filter == 0) filter_ = MapFilter::Bilinear;
    if (filter == 1) filter_ = MapFilter::Bicubic;
}

// Turns the records into map cameras and hands over to the other overload. A null or unprepared
// rig goes on as no cameras with rigPrepared false, which ends in result 1 if the maps can be
// built.
int32_t CpuRenderer::prepare(const CameraRecord* rig, int32_t count, bool rigPrepared, const OutputShape& shape,
                             const OutputMarks& marks, const NadirSetting& nadir) {
    std::vector<MapCamera> cameras;
    if (rigPrepared && rig != nullptr) {
        for (int32_t i = 0; i < count; ++i) cameras.push_back(mapCameraOf(rig[i]));
    }
    return prepare(std::move(cameras), rigPrepared && rig != nullptr, shape, marks, nadir);
}

// Returns 0 when maps were made for a rig, 1 when they were made without one (render still works),
// 2 for a refused size, and 3 for too many cameras or too little memory. After 2 or 3 ready() is
// false.
int32_t CpuRenderer::prepare(std::vector<MapCamera> cameras, bool rigPrepared, const OutputShape& shape,
                             const OutputMarks& marks, const NadirSetting& nadir) {
    maps_.reset();  // a refused prepare leaves nothing to render with
    const int32_t width = shape.width, height = shape.height, layout = shape.layout;
    const float verticalScale = shape.verticalScale;
    if (width < 2 || height < 2 || width > kLargestOutput || height > kLargestOutput) return 2;
    if (!rigPrepared) cameras.clear();  // what eng_render draws without a rig: black, the logo
    if (cameras.size() > kMostCameras) return 3;
    // The request starts afresh, so no camera or frame size of an earlier prepare survives. It is
    // kept afterwards because render builds from it again when the pictures have other sizes.
    request_ = MapRequest();
    request_.width = width;
    request_.height = height;
    request_.layout = layout;
    request_.verticalScale = verticalScale;
    request_.filter = filter_;
    request_.marks = {marks.logo, marks.bands};
    request_.cameras = std::move(cameras);
    for (const MapCamera& c : request_.cameras) request_.frames.push_back(projectSize(c));
    // The pool is kept across prepares while the requested thread count stays the same. The
    // comparison uses the setting, where 0 means every core, and not the number of threads
    // running. It must exist before build, which runs its jobs on it.
    if (!pool_ || poolThreads_ != threads_) {
        pool_.reset();
        pool_ = std::make_unique<WorkerPool>(threads_);
        poolThreads_ = threads_;
    }
    const int32_t built = build();
    if (built != 0) return built;
    try {
        // Without its nadir layer the prepare counts as failed, so the maps just built are dropped
        // too.
        nadir_ = buildNadirLayer(nadir, layout, width, height, verticalScale);
    } catch (const std::bad_alloc&) {
        maps_.reset();
        return 3;
    }
    return rigPrepared ? 0 : 1;
}

// Builds maps_ from request_ on the pool. Callers reset maps_ first, and it is set only once the
// new set is complete, so after a failure it is still null.
int32_t CpuRenderer::build() {
    const std::size_t limit = memoryLimit_ != 0 ? memoryLimit_ : physicalMemory();
    // Checked on an estimate before anything is allocated, so a set that is too large is refused
    // at once and not halfway through the build.
    if (estimateMapBytes(request_) > limit) return 3;
    try {
        auto maps = std::make_unique<SampleMaps>();
        buildSampleMaps(request_, [this](int n, const std::function<void(int)>& job) { pool_->parallelFor(n, job); },
                        *maps);
        maps_ = std::move(maps);
    } catch (const std::bad_alloc&) {
        return 3;
    }
    return 0;
}

// Draws one piece of a band: luma, chroma, nadir patch, logo, in that order. The planes come as
// three groups of n: all luma, then all U, then all V. Pieces run at the same time on several
// threads, so each writes only its own rows.
void CpuRenderer::renderBand(const MapBand& band, int32_t row0, int32_t row1, const std::vector<SourcePlane>& planes,
                             uint8_t* const* out, const std::ptrdiff_t* strides) {
    // One scratch per thread, kept between bands and frames. It is fitted on each call because the
    // maps' width can change with a prepare.
    thread_local RowScratch scratch;
    scratch.fit(maps_->width);
    const BandKernels k = bindBandKernels(plainKernels_ ? plainRowKernels() : rowKernels(), maps_->filter);
    const std::size_t n = static_cast<std::size_t>(maps_->cameraCount);
    const SourcePlane* luma = planes.data();
    const ChromaPlanes chroma{planes.data() + n, planes.data() + 2 * n};
    const int32_t b0 = band.row0 / 2;  // the band's first chroma row
    // The end rounds up so that an odd last luma row still gets its chroma: rows 0 to 4 of a 5-row
    // output give chroma rows 0, 1 and 2.
    const int32_t c0 = row0 / 2, c1 = (row1 + 1) / 2;
    if (corrections_.active) {
        // Each camera's gains on its samples before the blend; chroma after the band's luma.
        for (int32_t y = row0; y < row1; ++y)
            drawCorrectedLumaRow(k, corrections_, band.luma, y - band.row0, luma, out[0] + y * strides[0]);
        // The chroma correction reads back the corrected luma from the output, so this loop must
        // follow the luma loop and come before the patch and logo cover those rows. With an odd
        // height the last chroma row has one luma row, used twice: for height 5 and y = 2 both are
        // row 4.
        for (int32_t y = c0; y < c1; ++y) {
            const int32_t y1 = std::min(2 * y + 1, maps_->height - 1);
            const LumaRows over{out[0] + 2 * y * strides[0], out[0] + y1 * strides[0], maps_->width};
            drawCorrectedChromaRow(k, corrections_, band.chroma, y - b0, chroma, over, out[1] + y * strides[1],
                                   out[2] + y * strides[2]);
        }
    } else {
        for (int32_t y = row0; y < row1; ++y)
            drawLumaRow(k, band.luma, y - band.row0, luma, out[0] + y * strides[0], scratch);
        for (int32_t y = c0; y < c1; ++y)
            drawChromaRow(k, band.chroma, y - b0, chroma, out[1] + y * strides[1], out[2] + y * strides[2], scratch);
    }
    blendNadirRows(nadir_, row0, row1, out, strides);  // under the logo, as eng_render
    const LogoBand& logo = band.logo;
    // The spans belong to the whole band, while this call may draw only half of it. Skipping rows
    // outside the piece keeps a span from being blended twice. Each sample has two values, hence
    // the doubled offset.
    for (const LogoSpan& s : logo.luma) {
        if (s.row < row0 || s.row >= row1) continue;
        BlendLogoRow_C(logo.lumaValues.data() + 2 * s.first, out[0] + s.row * strides[0] + s.x, s.count);
    }
    for (const LogoSpan& s : logo.chroma) {
        if (s.row < c0 || s.row >= c1) continue;
        BlendLogoRow_C(logo.uValues.data() + 2 * s.first, out[1] + s.row * strides[1] + s.x, s.count);
        BlendLogoRow_C(logo.vValues.data() + 2 * s.first, out[2] + s.row * strides[2] + s.x, s.count);
    }
}

// Checks everything first and writes to the output only once the maps, planes and scratch are
// ready, so a false result leaves the caller's picture as it was.
bool CpuRenderer::render(const PictureView* inputs, const PictureView* output, const CameraGains& gains) {
    if (!maps_ || output == nullptr || !usableOutput(*output, maps_->width, maps_->height)) return false;
    const std::size_t n = static_cast<std::size_t>(maps_->cameraCount);
    // With no cameras a null input array is fine; the frame is then black with the marks over it.
    if (n > 0 && inputs == nullptr) return false;
    std::vector<FrameSize>& sizes = sizes_;
    sizes.clear();
    for (std::size_t i = 0; i < n; ++i) {
        if (!usableInput(inputs[i])) return false;
        sizes.push_back({inputs[i].width, inputs[i].height});
    }
    if (sizes != maps_->frames) {
        // A picture of another size than the maps know: positions for its own size. The old
        // maps go first, so that no more than one set is alive at a time, as the size check
        // assumed; when the new set cannot be had, the old one is made again.
        std::vector<FrameSize> known = std::move(maps_->frames);
        // The known sizes were moved out just above because this frees the maps that held them.
        maps_.reset();
        request_.frames = sizes;
        if (build() != 0) {
            request_.frames = std::move(known);
            // Should this fail as well, maps_ stays null and render returns false until a prepare
            // succeeds.
            build();
            return false;
        }
    }

    std::vector<SourcePlane>& planes = planes_;
    planes.resize(3 * n);
    for (std::size_t i = 0; i < n; ++i) {
        const PictureView& p = inputs[i];
        const int32_t cw = (p.width + 1) / 2, ch = (p.height + 1) / 2;
        planes[i] = {p.planes[0], p.strides[0], 1, p.width, p.height};
        if (p.format == PictureFormat::I420) {
            planes[n + i] = {p.planes[1], p.strides[1], 1, cw, ch};
            planes[2 * n + i] = {p.planes[2], p.strides[2], 1, cw, ch};
        } else {
            // In Nv12 both chroma planes point into the same bytes with a step of 2, V starting
            // one byte later: sample 3 has its U at byte 6 and its V at byte 7.
            planes[n + i] = {p.planes[1], p.strides[1], 2, cw, ch};
            planes[2 * n + i] = {p.planes[1] + 1, p.strides[1], 2, cw, ch};
        }
    }
    corrections_ = frameCorrections(gains, maps_->cameraCount);
    // Needs the planes filled in, and may replace maps_, so it must run before the workers take
    // references to its bands.
    placeTaps(planes);

    const int32_t w = maps_->width, h = maps_->height, cw = (w + 1) / 2, ch = (h + 1) / 2;
    uint8_t* out[3];
    std::ptrdiff_t strides[3];
    const bool rgba = output->format == PictureFormat::Rgba;
    if (rgba) {
        // Luma and two chroma planes without padding: a 5 x 5 output takes 25 + 2 * 9 = 43 bytes.
        // The buffer is reused until the size changes.
        const std::size_t bytes = std::size_t(w) * h + 2 * std::size_t(cw) * ch;
        try {
            if (scratch_.size() != bytes) scratch_.assign(bytes, 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        out[0] = scratch_.data();
        out[1] = out[0] + std::size_t(w) * h;
        out[2] = out[1] + std::size_t(cw) * ch;
        strides[0] = w;
        strides[1] = strides[2] = cw;
    } else {
        for (int i = 0; i < 3; ++i) {
            out[i] = output->planes[i];
            strides[i] = output->strides[i];
        }
    }
    const int bands = static_cast<int>(maps_->bands.size());
    // Each band in halves: twice the pieces to hand out keeps the threads busier to the end
    // of a frame (64 bands of a 2048-row frame over 15 threads left some idle for the last).
    pool_->parallelFor(2 * bands, [&](int j) {
        const MapBand& band = maps_->bands[static_cast<std::size_t>(j / 2)];
        // A short last band may have no second half. With 32 rows to a band, one of 10 rows has
        // its middle at row1, and its odd piece draws nothing.
        const int32_t middle = std::min(band.row1, band.row0 + kBandRows / 2);
        if (j % 2 == 0) renderBand(band, band.row0, middle, planes, out, strides);
        else if (middle < band.row1) renderBand(band, middle, band.row1, planes, out, strides);
    });
    if (rgba) {
        // A second pass: a band's first and last rows take chroma from its neighbours' rows.
        pool_->parallelFor(bands, [&](int b) {
            const MapBand& band = maps_->bands[static_cast<std::size_t>(b)];
            for (int32_t y = band.row0; y < band.row1; ++y) {
                // Each luma row takes chroma from the row that covers it and from the next
                // nearest: row 4 uses 2 and 1, row 5 uses 2 and 3. The clamp repeats the edge row,
                // so row 0 uses chroma row 0 twice.
                const int32_t near = y / 2, far = std::clamp(y % 2 ? near + 1 : near - 1, 0, ch - 1);
                YuvToRgbaRow_C(out[0] + y * strides[0], out[1] + near * strides[1], out[1] + far * strides[1],
                               out[2] + near * strides[2], out[2] + far * strides[2],
                               output->planes[0] + y * static_cast<std::ptrdiff_t>(output->strides[0]), w);
            }
        });
    }
    return true;
}

// Placing is skipped while the wanted placement equals the one the maps have. The planes are
// refilled on each frame, so usePlacement has to run even when the maps stay.
void CpuRenderer::placeTaps(std::vector<SourcePlane>& planes) {
    const MapPlacement want = placementFor(planes, maps_->cameraCount, windows_);
    if (want != maps_->placement)
        maps_ = placeMaps(std::move(maps_), want, [this](int n, const std::function<void(int)>& job) {
            pool_->parallelFor(n, job);
        });
    usePlacement(maps_->placement, planes);
}

// Frees the maps, the threads and the RGBA scratch but keeps the settings, so a later prepare
// works with the same threads, filter and limit.
void CpuRenderer::clean() {
    maps_.reset();
    pool_.reset();
    poolThreads_ = -1;
    request_ = MapRequest();
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    std::vector<uint8_t>().swap(scratch_);
}

}  // namespace vellara::cpu
