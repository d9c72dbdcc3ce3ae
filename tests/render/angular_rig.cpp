// Angular cameras and frame rendering for the engine's suites; see angular_rig.h.
#include "tests/render/angular_rig.h"

#include <GL/glew.h>

#include <cmath>

#include "render/engine.h"
#include "render/remap_texture.h"
#include "render/render_pass.h"
#include "rig/rig_store.h"
#include "tests/render/test_engine.h"

namespace vellara::testing {

namespace {

// The angular lookup texture, the same for every camera: s = u, t = 1 - v, each packed
// as a 16-bit value (s: alpha high, blue low; t: green high, red low).
const std::vector<uint8_t>& angularRemap() {
    // The table is built on the first call and kept for the life of the process, so later calls
    // return the same vector.
    static const std::vector<uint8_t> texels = [] {
        const int n = kIntermediateSize;
        std::vector<uint8_t> t(static_cast<std::size_t>(n) * n * 4);
        for (int row = 0; row < n; ++row) {
            for (int col = 0; col < n; ++col) {
                // Sampling at texel centres keeps u and v strictly between 0 and 1. If n were 4,
                // column 0 would give u = 0.125, so s16 = 8192 (0x2000), stored as blue 0x00 and
                // alpha 0x20.
                const double u = (col + 0.5) / n, v = (row + 0.5) / n;
                const auto s16 = static_cast<uint16_t>(std::lround(u * 65535));
                const auto t16 = static_cast<uint16_t>(std::lround((1 - v) * 65535));
                uint8_t* p = &t[(static_cast<std::size_t>(row) * n + col) * 4];
                p[0] = t16 & 0xFF;
                p[1] = t16 >> 8;
                p[2] = s16 & 0xFF;
                p[3] = s16 >> 8;
            }
        }
        return t;
    }();
    return texels;
}

// Leaves the texture bound to GL_TEXTURE_2D. Only level 0 is supplied, so the minifying filter
// must be one without mipmaps, as GL's default would leave the texture incomplete.
void uploadRemap(GLuint texture) {
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kIntermediateSize, kIntermediateSize,
                 0, GL_RGBA, GL_UNSIGNED_BYTE, angularRemap().data());
}

}  // namespace

// The six bounds ascend only if ov is not negative and 2 * ov is at most seamEnd - seamStart. A
// span of -0.5 to 0.5 with ov = 0.1 gives -0.6, -0.5, -0.4, 0.4, 0.5, 0.6.
void setSpans(CameraRecord& c, int view, double seamStart, double seamEnd, double ov) {
    c.fadeInStart[view] = seamStart - ov;
    c.seamStart[view] = seamStart;
    c.soloStart[view] = seamStart + ov;
    c.soloEnd[view] = seamEnd - ov;
    c.seamEnd[view] = seamEnd;
    c.fadeOutEnd[view] = seamEnd + ov;
}

// Equals setSpans with an overlap of zero: both fades have no width.
void setSoloSpan(CameraRecord& c, int view, double from, double to) {
    c.fadeInStart[view] = c.seamStart[view] = c.soloStart[view] = from;
    c.soloEnd[view] = c.seamEnd[view] = c.fadeOutEnd[view] = to;
}

void installPreparedRig(int count, const std::function<void(CameraRecord&, int)>& setUp) {
    vellara::installRig(testRig(), count);
    std::vector<Texture> lookups;
    for (int i = 0; i < count; ++i) {
        CameraRecord& c = testRig().cameras[i];
        // Adding count - 1 rather than subtracting 1 keeps the index from going negative: with
        // four cameras, camera 0 gets camera 3. A lone camera is its own neighbour on both sides.
        c.prev = &testRig().cameras[(i + count - 1) % count];
        c.next = &testRig().cameras[(i + 1) % count];
        // Runs after the links are set, so the callback can read or replace them.
        setUp(c, i);
        lookups.push_back(Texture::create());
        uploadRemap(lookups.back().get());
    }
    installRemapTextures(testEngine(), testRig(), std::move(lookups));
    markRigPrepared(testRig());
}

void installRing(const RingLayout& ring) {
    installPreparedRig(ring.count, [&](CameraRecord& c, int i) {
        const double spacing = 2 * pi / ring.count;
        c.yaw = ring.firstYaw + i * spacing;
        c.width = ring.frameWidth;
        c.height = ring.frameHeight;
        c.coverage = ring.coverage;
        c.minElevation = ring.minElevation;
        c.maxElevation = ring.maxElevation;
        c.prevOffset = -spacing;
        c.nextOffset = spacing;
        // Half the spacing makes adjacent seams meet: with four cameras, one ends at pi/4 and the
        // next starts at pi/2 - pi/4.
        for (int k = 0; k < kViewCount; ++k) setSpans(c, k, -spacing / 2, spacing / 2, ring.overlap);
    });
}

std::vector<uint8_t> renderRig(const std::vector<Nv12Frame>& frames, int width, int height,
                               int32_t layout, float verticalScale) {
    std::vector<FrameTextures> planes;
    // Lumas come first, then chromas, then the output: two frames give luma 0, luma 1, chroma 0,
    // chroma 1, output.
    std::vector<uint32_t> names(frames.size() * 2 + 1);
    for (const auto& f : frames) planes.push_back(uploadFrame(f));
    for (std::size_t i = 0; i < frames.size(); ++i) {
        names[i] = planes[i].luma.get();
        names[frames.size() + i] = planes[i].chroma.get();
    }
    Texture output = makeOutputTexture(width, height, 0xFF00FFFFu);
    names.back() = output.get();
    engineSetInOutput(testEngine(), width, height);
    renderFrame(testEngine(), testRig(), names.data(), layout, verticalScale);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return readTexture(output.get(), width, height);
}

}  // namespace vellara::testing
