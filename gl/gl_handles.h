// Move-only owners of GL object names. Each deletes its name in its destructor, so it may
// only live on the thread whose context is current and must be gone before that context is.
// Names are GL's unsigned ints; the GL calls live in gl/gl_handles.cpp, so that a holder of
// handles includes no GL header.
#pragma once

#include <cstdint>
#include <utility>

namespace vellara {

// Traits give `create(args...)` returning a new name and `destroy(name)`.
template <class Traits>
class GlHandle {
public:
    GlHandle() = default;
    // Takes ownership of an existing name (0 owns nothing).
    explicit GlHandle(uint32_t name) : name_(name) {}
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

    uint32_t get() const { return name_; }
    explicit operator bool() const { return name_ != 0; }

    // Gives the name up without deleting it.
    uint32_t release() { return std::exchange(name_, 0u); }

    // Deletes the owned name (if any) and owns `name` instead.
    void reset(uint32_t name = 0) {
        if (name_ != 0) Traits::destroy(name_);
        name_ = name;
    }

private:
    uint32_t name_ = 0;
};

struct TextureTraits {
    static uint32_t create();
    static void destroy(uint32_t name);
};

struct FramebufferTraits {
    static uint32_t create();
    static void destroy(uint32_t name);
};

struct BufferTraits {
    static uint32_t create();
    static void destroy(uint32_t name);
};

struct ProgramTraits {
    static uint32_t create();
    // A program deleted while current lives on, with its shaders, until the context stops
    // using it: the current program is unbound first, so nothing is left behind.
    static void destroy(uint32_t name);
};

struct ShaderTraits {
    static uint32_t create(uint32_t type);  // GL_VERTEX_SHADER, GL_FRAGMENT_SHADER, ...
    static void destroy(uint32_t name);
};

using Texture = GlHandle<TextureTraits>;
using Framebuffer = GlHandle<FramebufferTraits>;
using Buffer = GlHandle<BufferTraits>;
using Program = GlHandle<ProgramTraits>;
using Shader = GlHandle<ShaderTraits>;

}  // namespace vellara
