// Rows of the output that the patch touches, as full-width RGBA first, then Y'CbCr spans:
// a chroma sample that straddles two viewports (an odd side-by-side width) is still made
// from the luma samples it covers.
#include "render/cpu/nadir_layer.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "render/cpu/logo_marks.h"
#include "render/cpu/row_kernels.h"
#include "render/nadir_patch.h"
#include "render/strip_math.h"

namespace vellara::cpu {
namespace {

// Rounds before it clamps: 127.5 becomes 128, and values outside 0..255 go to the nearer end.
uint8_t toByte(double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

using RgbaRows = std::map<int32_t, std::vector<uint8_t>>;  // output row -> width x RGBA

// Lays the patch into every view. The result has entries only for rows the patch touches, and is
// empty without an image or views.
RgbaRows layRows(const NadirSetting& patch, int32_t layout, int32_t width, int32_t height, float verticalScale) {
    RgbaRows rows;
    const LayoutViews views = layoutViews(layout, width, height, verticalScale);
    if (patch.image.width <= 0 || views.count == 0) return rows;
    const Viewport& first = views.views[0].viewport;
    // Made once from the first view's size and reused for the others, so it fits only views of
    // that same size.
    const NadirBand band = buildNadirBand(patch.image, patch.sizeDegrees, first.width, first.height,
                                          verticalScale);
    for (int v = 0; v < views.count; ++v) {
        const Viewport& vp = views.views[v].viewport;
        for (int32_t i = 0; i < band.rows; ++i) {
            std::vector<uint8_t>& row = rows[vp.y + band.firstRow + i];
            // Zeroes a row when it is first met and changes nothing after that, so the second of
            // two side-by-side views adds its pixels beside those of the first.
            row.resize(size_t(width) * 4, 0);
            const uint8_t* src = &band.rgba[size_t(i) * size_t(band.width) * 4];
            std::copy(src, src + size_t(band.width) * 4, row.begin() + std::ptrdiff_t(vp.x) * 4);
        }
    }
    return rows;
}

void yuvOf(const uint8_t* rgba, double& y, double& u, double& v) {
    rgbToLimitedYuv(rgba[0] / 255.0, rgba[1] / 255.0, rgba[2] / 255.0, y, u, v);
}

// Stores one span from the first to the last sample with any alpha. Alphas 0 0 9 0 5 0 give x = 2
// and a count of 3; the gap inside is kept with alpha 0.
void addLumaRow(int32_t r, const std::vector<uint8_t>& rgba, int32_t width, NadirLayer& layer) {
    int32_t x0 = width, x1 = -1;
    for (int32_t x = 0; x < width; ++x)
        if (rgba[size_t(x) * 4 + 3] > 0) x0 = std::min(x0, x), x1 = x;
    if (x1 < x0) return;
    // `first` counts value and alpha pairs, hence the halving, and must be taken before the row's
    // own values are added.
    layer.luma.push_back({r, x0, x1 - x0 + 1, uint32_t(layer.lumaValues.size() / 2)});
    for (int32_t x = x0; x <= x1; ++x) {
        double y, u, v;
        yuvOf(&rgba[size_t(x) * 4], y, u, v);
        layer.lumaValues.push_back(toByte(y));
        layer.lumaValues.push_back(rgba[size_t(x) * 4 + 3]);
    }
}

// Averages colour weighted by alpha, so transparent samples don't tint the edge. Two opaque
// samples with U 100 and 200 beside two clear ones give U = 150 and alpha 510 / 4, rounded to 128.
void addChromaRow(int32_t cy, const RgbaRows& rows, int32_t width, NadirLayer& layer) {
    const int32_t cw = (width + 1) / 2;
    std::vector<double> alpha(size_t(cw), 0), su(size_t(cw), 0), sv(size_t(cw), 0);
    for (int32_t r = 2 * cy; r <= 2 * cy + 1; ++r) {
        const auto it = rows.find(r);
        // A row the patch doesn't touch adds nothing but still counts in the division by 4, which
        // softens the edge.
        if (it == rows.end()) continue;
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* p = &it->second[size_t(x) * 4];
            if (p[3] == 0) continue;
            double y, u, v;
            yuvOf(p, y, u, v);
            const size_t c = size_t(x / 2);
            alpha[c] += p[3];
            su[c] += p[3] * u;
            sv[c] += p[3] * v;
        }
    }
    int32_t x0 = cw, x1 = -1;
    for (int32_t c = 0; c < cw; ++c)
        if (alpha[size_t(c)] > 0) x0 = std::min(x0, c), x1 = c;
    if (x1 < x0) return;
    // U and V share this span and index, so their arrays must always grow together.
    layer.chroma.push_back({cy, x0, x1 - x0 + 1, uint32_t(layer.uValues.size() / 2)});
    for (int32_t c = x0; c <= x1; ++c) {
        const double a = alpha[size_t(c)];
        // 128 is neutral chroma, used for gaps inside the span and avoiding a division by zero.
        layer.uValues.push_back(a > 0 ? toByte(su[size_t(c)] / a) : 128);
        layer.vValues.push_back(a > 0 ? toByte(sv[size_t(c)] / a) : 128);
        layer.uValues.push_back(toByte(a / 4));  // the mean over the 2 x 2 samples covered
        layer.vValues.push_back(toByte(a / 4));
    }
}

}  // namespace

std::size_t NadirLayer::bytes() const {
    return (luma.size() + chroma.size()) * sizeof(Span) + lumaValues.size() + uValues.size() +
           vValues.size();
}

NadirLayer buildNadirLayer(const NadirSetting& patch, int32_t layout, int32_t width, int32_t height,
                           float verticalScale) {
    NadirLayer layer;
    const RgbaRows rows = layRows(patch, layout, width, height, verticalScale);
    if (rows.empty()) return layer;
    int32_t lastChroma = -1;
    for (const auto& [r, rgba] : rows) {
        if (r < 0 || r >= height) continue;
        addLumaRow(r, rgba, width, layer);
        // One call reads both luma rows of the pair. The map yields rows in rising order, so
        // remembering the last chroma row is enough: rows 5, 6 and 7 make chroma rows 2 and 3 once
        // each.
        if (r / 2 != lastChroma) addChromaRow(r / 2, rows, width, layer);
        lastChroma = r / 2;
    }
    return layer;
}

// Blends only the spans within the given rows, so the output can be done in parts. Every part but
// the last should end on an even row, or the chroma row at the border is blended twice.
void blendNadirRows(const NadirLayer& layer, int32_t row0, int32_t row1, uint8_t* const* out,
                    const std::ptrdiff_t* strides) {
    for (const NadirLayer::Span& s : layer.luma) {
        if (s.row < row0 || s.row >= row1) continue;
        // Span rows count from the top of the output, so `out` has to point at the whole planes,
        // not at row0.
        BlendLogoRow_C(layer.lumaValues.data() + 2 * s.first, out[0] + s.row * strides[0] + s.x, s.count);
    }
    const int32_t c0 = row0 / 2, c1 = (row1 + 1) / 2;
    for (const NadirLayer::Span& s : layer.chroma) {
        if (s.row < c0 || s.row >= c1) continue;
        BlendLogoRow_C(layer.uValues.data() + 2 * s.first, out[1] + s.row * strides[1] + s.x, s.count);
        BlendLogoRow_C(layer.vValues.data() + 2 * s.first, out[2] + s.row * strides[2] + s.x, s.count);
    }
}

}  // namespace vellara::cpu
