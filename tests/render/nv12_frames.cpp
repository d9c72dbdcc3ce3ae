// Synthetic NV12 frames and texture read-back; see nv12_frames.h.
#include "tests/render/nv12_frames.h"

#include <GL/glew.h>

namespace vellara::testing {

namespace {

// Needs tightly packed rows. The data goes into level 0 alone, so the minifying filter must be one
// without mipmaps; GL's default one would leave the texture incomplete.
Texture planeTexture(GLenum format, int width, int height, const uint8_t* data) {
    Texture t = Texture::create();
    glBindTexture(GL_TEXTURE_2D, t.get());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // GL's default of 4 would pad rows: a 6-byte luma row would be read as 8 bytes, skewing the
    // picture and running past the buffer.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, format == GL_RED ? GL_R8 : GL_RG8, width, height, 0, format,
                 GL_UNSIGNED_BYTE, data);
    return t;
}

}  // namespace

Nv12Frame flatFrame(int width, int height, uint8_t y, uint8_t u, uint8_t v) {
    return paintedFrame(
        width, height, [y](int, int) { return y; },
        [u, v](int, int) { return std::make_pair(u, v); });
}

// Chroma is called once per 2 x 2 block with halved coordinates. An odd size rounds down, so width
// 5 gives two pairs per row.
Nv12Frame paintedFrame(int width, int height, const std::function<uint8_t(int, int)>& luma,
                       const std::function<std::pair<uint8_t, uint8_t>(int, int)>& chroma) {
    Nv12Frame f;
    f.width = width;
    f.height = height;
    f.y.resize(static_cast<std::size_t>(width) * height);
    f.uv.resize(static_cast<std::size_t>(width / 2) * (height / 2) * 2);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) f.y[static_cast<std::size_t>(r) * width + c] = luma(c, r);
    for (int r = 0; r < height / 2; ++r) {
        for (int c = 0; c < width / 2; ++c) {
            const auto [u, v] = chroma(c, r);
            // U goes first, then V: at width 8, block column 3 of row 1 fills bytes 14 and 15.
            f.uv[(static_cast<std::size_t>(r) * (width / 2) + c) * 2] = u;
            f.uv[(static_cast<std::size_t>(r) * (width / 2) + c) * 2 + 1] = v;
        }
    }
    return f;
}

FrameTextures uploadFrame(const Nv12Frame& f) {
    return {planeTexture(GL_RED, f.width, f.height, f.y.data()),
            planeTexture(GL_RG, f.width / 2, f.height / 2, f.uv.data())};
}

Texture makeOutputTexture(int width, int height, uint32_t fill) {
    Texture t = Texture::create();
    // Each word is read as four bytes in memory order, so on a little-endian machine the lowest is
    // red: 0xFF00FFFF gives opaque yellow.
    std::vector<uint32_t> data(static_cast<std::size_t>(width) * height, fill);
    glBindTexture(GL_TEXTURE_2D, t.get());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 data.data());
    return t;
}

// The size must be the texture's own, because GL writes the whole of level 0 whatever the buffer
// holds. The texture stays bound afterwards.
std::vector<uint8_t> readTexture(uint32_t texture, int width, int height) {
    std::vector<uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return rgba;
}

}  // namespace vellara::testing
