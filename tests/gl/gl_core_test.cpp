// The GL layer on the shared context: the read-back's byte and row order, the frame draw's
// shader, buffer and units, and the context queries with and without a current context.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "gl/frame_draw.h"
#include "gl/frame_texts.h"
#include "gl/gl_context.h"
#include "gl/gl_handles.h"
#include "gl/read_back.h"
#include "gl/shader_program.h"
#include "tests/support/gl_fixture.h"

namespace vellara {
namespace {

// A width x height RGBA target bound as the draw and read framebuffer while it lives.
class Target {
public:
    Target(int width, int height) : width_(width), height_(height) {
        texture_ = Texture::create();
        glBindTexture(GL_TEXTURE_2D, texture_.get());
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        framebuffer_ = Framebuffer::create();
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_.get());
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_.get(), 0);
        glViewport(0, 0, width, height);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
    }
    ~Target() { glBindFramebuffer(GL_FRAMEBUFFER, 0); }

    std::vector<uint8_t> readBack() const {
        std::vector<uint8_t> bytes(std::size_t(width_) * height_ * 4, 0x5A);
        readBackBgra(uint32_t(width_), uint32_t(height_), bytes.data());
        return bytes;
    }

private:
    int width_, height_;
    Texture texture_;
    Framebuffer framebuffer_;
};

class GlCore : public vellara::testing::GlTest {};

// GL's row 0 is the bottom row: the read-back gives it first, each pixel as B, G, R, A.
TEST_F(GlCore, ReadBackGivesBgraBytesBottomRowFirst) {
    constexpr int kW = 3, kH = 2;
    Target target(kW, kH);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, kW, 1);
    glClearColor(1, 0, 0, 1);  // bottom row red
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(0, 1, kW, 1);
    glClearColor(0, 0, 1, 0);  // top row blue, transparent
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 0);

    const std::vector<uint8_t> bytes = target.readBack();
    for (int x = 0; x < kW; ++x) {
        SCOPED_TRACE(x);
        const uint8_t* bottom = &bytes[std::size_t(x) * 4];
        const uint8_t* top = &bytes[std::size_t(kW + x) * 4];
        EXPECT_EQ(std::vector<uint8_t>(bottom, bottom + 4), (std::vector<uint8_t>{0, 0, 255, 255}));
        EXPECT_EQ(std::vector<uint8_t>(top, top + 4), (std::vector<uint8_t>{255, 0, 0, 0}));
    }
}

TEST_F(GlCore, QuadBufferHoldsTheCornersAsAttributeZero) {
    constexpr float kCorners[12] = {-1, -1, -1, 1, -1, -1, 1, 1, -1, -1, 1, -1};
    const Buffer buffer = makeQuadBuffer(kCorners);
    ASSERT_TRUE(buffer);
    GLint bound = 0, size = 0, enabled = 0, components = 0, stride = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
    EXPECT_EQ(GLuint(bound), buffer.get());
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    EXPECT_EQ(size, GLint(sizeof kCorners));
    float stored[12] = {};
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, sizeof stored, stored);
    EXPECT_EQ(std::memcmp(stored, kCorners, sizeof stored), 0);
    glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_SIZE, &components);
    glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &stride);
    EXPECT_EQ(enabled, GL_TRUE);
    EXPECT_EQ(components, 3);
    EXPECT_EQ(stride, 12);
}

Texture planeTexture(GLenum format, const uint8_t* texel) {
    Texture t = Texture::create();
    glBindTexture(GL_TEXTURE_2D, t.get());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, format == GL_RED ? GL_R8 : GL_RG8, 1, 1, 0, format,
                 GL_UNSIGNED_BYTE, texel);
    return t;
}

// BT.601 limited range, as the frame fragment shader computes it, in bytes.
int channel(double value) { return int(std::lround(std::fmin(std::fmax(value, 0.0), 1.0) * 255)); }

// A frame of one colour drawn over the whole target: luma must come from unit 0 and chroma
// (U in red, V in green) from unit 1, or the colours come out wrong.
TEST_F(GlCore, FrameQuadShowsLumaAndChromaFromTheirUnits) {
    struct Case { const char* what; uint8_t y, u, v; };
    constexpr Case kCases[] = {
        {"white", 235, 128, 128},
        {"black", 16, 128, 128},
        {"red-ish", 82, 90, 240},
        {"blue-ish", 41, 240, 110},
    };
    const Shader vertex = compileVertexShader(kQuadVertexText);
    GLint compiled = 0;
    glGetShaderiv(vertex.get(), GL_COMPILE_STATUS, &compiled);
    ASSERT_EQ(compiled, GL_TRUE);
    const auto program = buildShaderProgram(kFrameFragmentText, vertex.get());
    constexpr float kCorners[12] = {-1, -1, -1, 1, -1, -1, 1, 1, -1, -1, 1, -1};
    const Buffer quad = makeQuadBuffer(kCorners);
    constexpr float kIdentity4[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    constexpr float kWhole[9] = {0.5f, 0, 0, 0, 0.5f, 0, 0.5f, 0.5f, 1};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const uint8_t chromaTexel[2] = {c.u, c.v};
        const Texture luma = planeTexture(GL_RED, &c.y);
        const Texture chroma = planeTexture(GL_RG, chromaTexel);
        Target target(2, 2);
        glClear(GL_COLOR_BUFFER_BIT);
        drawFrameQuad(program->program(), quad.get(), luma.get(), chroma.get(), kIdentity4, kWhole);
        const std::vector<uint8_t> bytes = target.readBack();

        const double y = c.y / 255.0 - 0.062745098, u = c.u / 255.0 - 0.501960784,
                     v = c.v / 255.0 - 0.501960784;
        const int r = channel(1.164 * y + 1.596 * v);
        const int g = channel(1.164 * y - 0.813 * v - 0.391 * u);
        const int b = channel(1.164 * y + 2.018 * u);
        for (std::size_t p = 0; p < 4; ++p) {
            EXPECT_NEAR(bytes[p * 4 + 0], b, 2) << p;
            EXPECT_NEAR(bytes[p * 4 + 1], g, 2) << p;
            EXPECT_NEAR(bytes[p * 4 + 2], r, 2) << p;
        }
    }
    glUseProgram(0);
}

TEST_F(GlCore, ContextQueriesAnswerOnlyWhereAContextIsCurrent) {
    EXPECT_TRUE(glContextCurrent());
    const char* vendor = glVendorString();
    ASSERT_NE(vendor, nullptr);
    EXPECT_EQ(std::string(vendor), reinterpret_cast<const char*>(glGetString(GL_VENDOR)));
    loadGlEntryPoints();  // again, over loaded entry points: the context stays usable
    EXPECT_TRUE(glContextCurrent());

    bool currentElsewhere = true;
    const char* vendorElsewhere = "unset";
    std::thread([&] {
        currentElsewhere = glContextCurrent();
        vendorElsewhere = glVendorString();
    }).join();
    EXPECT_FALSE(currentElsewhere);
    EXPECT_EQ(vendorElsewhere, nullptr);
}

}  // namespace
}  // namespace vellara
