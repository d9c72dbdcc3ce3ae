// The upload of pictures in memory into a camera's texture pair.
#include "render/picture_upload.h"

#include <GL/glew.h>

#include <cstddef>
#include <memory>

namespace vellara::render {
namespace {

// Puts a 4:2:0 picture into a luma and a chroma texture. uploadPicture refuses unfit pictures
// before it touches GL, pairs up separate chroma planes in a temporary buffer, creates a texture
// for a name that is 0, then replaces both images. Unpack alignment and row length are context
// state that both uploads depend on, so they are set around them and reset afterwards.
void makeTexture(uint32_t& name) {
    // A texture that already has a name keeps it and its parameters; only its image is replaced
    // later.
    if (name != 0) return;
    GLuint made = 0;
    glGenTextures(1, &made);
    glBindTexture(GL_TEXTURE_2D, made);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    name = made;
}

// `rowLength` in texels; 0 for packed rows.
void upload(uint32_t name, GLenum format, int32_t width, int32_t height, int32_t rowLength,
            const uint8_t* data) {
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), width, height, 0, format,
                 GL_UNSIGNED_BYTE, data);
}

}  // namespace

bool uploadable(const PlanarPicture& p) {
    if (p.width < 2 || p.height < 2 || !p.planes[0] || !p.planes[1]) return false;
    const int32_t cw = chromaExtent(p.width);
    if (p.strides[0] < p.width || p.strides[1] <= 0) return false;
    // NV12's chroma rows are read as two-byte texels, so their stride must be even.
    if (p.interleaved) return p.strides[1] >= 2 * cw && p.strides[1] % 2 == 0;
    return p.planes[2] && p.strides[1] >= cw && p.strides[2] >= cw;
}

void interleaveChroma(const uint8_t* u, int32_t uStride, const uint8_t* v, int32_t vStride,
                      int32_t width, int32_t height, uint8_t* out) {
    for (int32_t y = 0; y < height; ++y) {
        // The row index is widened before multiplying, so large offsets do not overflow 32 bits.
        const uint8_t* ur = u + static_cast<ptrdiff_t>(y) * uStride;
        const uint8_t* vr = v + static_cast<ptrdiff_t>(y) * vStride;
        uint8_t* o = out + static_cast<ptrdiff_t>(y) * width * 2;
        for (int32_t x = 0; x < width; ++x) {
            o[2 * x] = ur[x];
            o[2 * x + 1] = vr[x];
        }
    }
}

bool uploadPicture(const PlanarPicture& p, uint32_t& luma, uint32_t& chroma) {
    if (!uploadable(p)) return false;
    const int32_t cw = chromaExtent(p.width), ch = chromaExtent(p.height);
    // I420's planes become NV12's pairs first: GL cannot interleave two sources.
    std::unique_ptr<uint8_t[]> pairs;
    if (!p.interleaved) {
        // Allocated before any GL call, so a failed allocation leaves the names and the GL state
        // as they were. glTexImage2D has copied the pairs when it returns, so they may go with
        // this scope.
        pairs.reset(new uint8_t[static_cast<size_t>(cw) * ch * 2]);
        interleaveChroma(p.planes[1], p.strides[1], p.planes[2], p.strides[2], cw, ch, pairs.get());
    }
    makeTexture(luma);
    makeTexture(chroma);
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);  // rows of odd widths are not padded
    upload(luma, GL_RED, p.width, p.height, p.strides[0], p.planes[0]);
    // Row length counts two-byte texels, so a stride of 640 bytes becomes 320. An odd stride such
    // as 7 would become 3 and shift each row one byte further, hence the evenness test in
    // uploadable.
    if (p.interleaved) upload(chroma, GL_RG, cw, ch, p.strides[1] / 2, p.planes[1]);
    else upload(chroma, GL_RG, cw, ch, 0, pairs.get());
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glBindTexture(GL_TEXTURE_2D, 0);
    return true;
}

}  // namespace vellara::render
