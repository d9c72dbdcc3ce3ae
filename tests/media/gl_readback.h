// Reading decoded textures and drawn pixels back in the GL tests of decoding.
#pragma once

#include <GL/glew.h>

#include <cstdint>
#include <vector>

#include "synth/frame_index_code.h"

namespace vellara::media::testing {

inline std::vector<uint8_t> readTexture(GLuint texture, GLenum format, int channels) {
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    std::vector<uint8_t> out(size_t(w) * h * channels);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (!out.empty()) glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, out.data());
    return out;
}

inline int textureWidth(GLuint texture) {
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint w = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    return w;
}

inline int textureHeight(GLuint texture) {
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    return h;
}

// The frame index a luma texture shows (row 0 is the top of the picture).
inline int lumaTextureIndex(GLuint luma) {
    const int w = textureWidth(luma), h = textureHeight(luma);
    const auto y = readTexture(luma, GL_RED, 1);
    return synth::readFrameIndex(y.data(), w, w, h);
}

// Limited-range luma of a full-range RGB pixel, BT.601.
inline uint8_t lumaOfRgb(int r, int g, int b) {
    const double y = 16.0 + 219.0 * (0.299 * r + 0.587 * g + 0.114 * b) / 255.0;
    return static_cast<uint8_t>(y < 0 ? 0 : y > 255 ? 255 : y + 0.5);
}

}  // namespace vellara::media::testing
