// Move-only owners of GL object names. Each deletes its name in its destructor, so it may
// only live on the thread whose context is current and must be gone before that context is.
#pragma once

#include <GL/glew.h>

#include <utility>

namespace vellara {

// Traits give `create(args...)` returning a new name and `destroy(name)`.
template <class Traits>
class GlHandle {
public:
    GlHandle() = default;
    // Takes ownership of an existing name (0 owns nothing).
    explicit GlHandle(GLuint name) : name_(name) {}
    ~GlHandle() { reset(); }

    GlHandle(const GlHandle&) = delete;
    GlHandle& operator=(const GlHandle&) = delete;
    GlHandle(GlHandle&& other) noexcept : name_(other.release()) {}
    GlHandle& operator=(GlHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }

    template <class... Args>
    static GlHandle create(Args&&... args) {
        return GlHandle(Traits::create(std::forward<Args>(args)...));
    }

    GLuint get() const { return name_; }
    explicit operator bool() const { return name_ != 0; }

    // Gives the name up without deleting it.
    GLuint release() { return std::exchange(name_, 0u); }

    // Deletes the owned name (if any) and owns `name` instead.
    void reset(GLuint name = 0) {
        if (name_ != 0) Traits::destroy(name_);
        name_ = name;
    }

private:
    GLuint name_ = 0;
};

struct TextureTraits {
    static GLuint create() { GLuint n = 0; glGenTextures(1, &n); return n; }
    static void destroy(GLuint n) { glDeleteTextures(1, &n); }
};

struct FramebufferTraits {
    static GLuint create() { GLuint n = 0; glGenFramebuffers(1, &n); return n; }
    static void destroy(GLuint n) { glDeleteFramebuffers(1, &n); }
};

struct BufferTraits {
    static GLuint create() { GLuint n = 0; glGenBuffers(1, &n); return n; }
    static void destroy(GLuint n) { glDeleteBuffers(1, &n); }
};

struct ProgramTraits {
    static GLuint create() { return glCreateProgram(); }
    // A program deleted while current lives on, with its shaders, until the context stops
    // using it: leave nothing behind.
    static void destroy(GLuint n) {
        GLint current = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &current);
        if (GLuint(current) == n) glUseProgram(0);
        glDeleteProgram(n);
    }
};

struct ShaderTraits {
    static GLuint create(GLenum type) { return glCreateShader(type); }
    static void destroy(GLuint n) { glDeleteShader(n); }
};

using Texture = GlHandle<TextureTraits>;
using Framebuffer = GlHandle<FramebufferTraits>;
using Buffer = GlHandle<BufferTraits>;
using Program = GlHandle<ProgramTraits>;
using Shader = GlHandle<ShaderTraits>;

}  // namespace vellara
