// Building and releasing ShaderPrograms from the plain texts on the shared context.
#include "gl/shader_program.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include "gl/gl_handles.h"
#include "render/shader_texts.h"
#include "tests/render/gl_test_support.h"
#include "tests/support/gl_fixture.h"

namespace vellara {
namespace {

using testing::compiled;
using testing::infoLog;
using testing::linked;

// Each test gets a freshly compiled vertex shader, held by the fixture and lent to
// buildShaderProgram as a bare name, so one shader can serve several programs and must outlive the
// release of any of them.
class ShaderProgramTest : public vellara::testing::GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        vertex_ = Shader::create(GL_VERTEX_SHADER);
        const char* text = kQuadVertexText;
        // The null length array tells GL that the text ends at its zero byte. GL copies the source
        // during this call, so the local pointer need not last.
        glShaderSource(vertex_.get(), 1, &text, nullptr);
        glCompileShader(vertex_.get());
        // A fatal failure in SetUp makes gtest skip the test body, so no test links against a
        // vertex shader that failed to compile.
        ASSERT_TRUE(compiled(vertex_.get()));
    }
    Shader vertex_;
};

TEST_F(ShaderProgramTest, PlainTextsCompileAndLink) {
    struct Case { const char* name; const char* fragment; };
    const Case cases[] = {
        {"camera", kCameraFragmentText},
        {"decoder frame", kFrameFragmentText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = buildShaderProgram(c.fragment, vertex_.get());
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(compiled(p->fragmentShader()));
        EXPECT_TRUE(linked(p->program())) << infoLog(p->program());
        EXPECT_EQ(glGetAttribLocation(p->program(), "vin"), 0);
        // GL answers -1 for a uniform that is absent or was dropped as unused, so 0 or more shows
        // that the linked program really uses each name.
        EXPECT_GE(glGetUniformLocation(p->program(), "m"), 0);
        EXPECT_GE(glGetUniformLocation(p->program(), "mm"), 0);
        EXPECT_GE(glGetUniformLocation(p->program(), "tex0"), 0);
        p.reset();
    }
}

TEST_F(ShaderProgramTest, BrokenTextStillYieldsNamesAndLaterBuildsWork) {
    auto broken = buildShaderProgram("void main( { not glsl", vertex_.get());
    // A compile error does not come back as a null pointer: the object is returned with both names
    // set, and only the status queries reveal the failure. A caller has to check the link status
    // itself.
    ASSERT_NE(broken, nullptr);
    EXPECT_NE(broken->fragmentShader(), 0u);
    EXPECT_NE(broken->program(), 0u);
    EXPECT_FALSE(compiled(broken->fragmentShader()));
    EXPECT_FALSE(linked(broken->program()));

    auto good = buildShaderProgram(kFrameFragmentText, vertex_.get());
    EXPECT_TRUE(linked(good->program())) << infoLog(good->program());
    broken.reset();
    good.reset();
}

TEST_F(ShaderProgramTest, ReleaseDeletesItsNamesButNotTheVertexShader) {
    auto p = buildShaderProgram(kFrameFragmentText, vertex_.get());
    // The names are copied out first because p is null after the reset.
    const GLuint fragment = p->fragmentShader();
    const GLuint program = p->program();
    ASSERT_TRUE(glIsProgram(program));
    p.reset();
    EXPECT_FALSE(glIsProgram(program));
    EXPECT_FALSE(glIsShader(fragment));
    EXPECT_TRUE(glIsShader(vertex_.get()));
}

// A program deleted while current would live on with its shaders until the context changed
// program: released while in use, it is gone at once; another program in use stays current.
TEST_F(ShaderProgramTest, ReleaseWhileInUseLeavesNothingAndKeepsAnotherCurrent) {
    auto inUse = buildShaderProgram(kFrameFragmentText, vertex_.get());
    const GLuint program = inUse->program(), fragment = inUse->fragmentShader();
    glUseProgram(program);
    inUse.reset();
    // Starting from -1 shows that the 0 expected below came from the query and was not left over.
    GLint current = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);
    EXPECT_FALSE(glIsProgram(program));
    EXPECT_FALSE(glIsShader(fragment));

    auto kept = buildShaderProgram(kFrameFragmentText, vertex_.get());
    auto other = buildShaderProgram(kCameraFragmentText, vertex_.get());
    glUseProgram(kept->program());
    other.reset();
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(GLuint(current), kept->program());
    // Unbinds kept before its own release at the end of the test.
    glUseProgram(0);
}

// The handles own exactly one name each and hand it over on move.
TEST_F(ShaderProgramTest, GlHandleDeletesOnceAndMovesOwnership) {
    GLuint name = 0;
    {
        Texture a = Texture::create();
        name = a.get();
        glBindTexture(GL_TEXTURE_2D, name);  // a generated name becomes a texture on binding
        glBindTexture(GL_TEXTURE_2D, 0);
        ASSERT_TRUE(glIsTexture(name));
        Texture b = std::move(a);
        EXPECT_EQ(a.get(), 0u);
        EXPECT_EQ(b.get(), name);
        // The name passes from a through b to c. At the end of the block c is destroyed first and
        // deletes the texture.
        Texture c;
        c = std::move(b);
        EXPECT_TRUE(glIsTexture(name));
    }
    EXPECT_FALSE(glIsTexture(name));
}

}  // namespace
}  // namespace vellara
