// A GL framebuffer showing a given picture, for the suites that encode what is bound (the
// read-back road of the encoder).
#pragma once

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gl/gl_handles.h"

namespace vellara::encode::testing {

// A framebuffer whose colour texture holds a picture given top row first, laid out as the
// renderer lays out its output (the zenith in GL row 0, verticalScale 1); left bound, as
// eng_render leaves its own.
class Canvas {
public:
    Canvas(int w, int h) : w_(w), h_(h) {
        texture_ = Texture::create();
        glBindTexture(GL_TEXTURE_2D, texture_.get());
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        framebuffer_ = Framebuffer::create();
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_.get());
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                               texture_.get(), 0);
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    }
    void show(const std::vector<uint8_t>& topFirstBgrx) {
        glBindTexture(GL_TEXTURE_2D, texture_.get());
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w_, h_, GL_BGRA, GL_UNSIGNED_BYTE,
                        topFirstBgrx.data());
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_.get());
    }

private:
    int w_, h_;
    Texture texture_;
    Framebuffer framebuffer_;
};

}  // namespace vellara::encode::testing
