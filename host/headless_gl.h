// A GL context with no window: EGL on Mesa's surfaceless platform, desktop GL in the
// compatibility profile. The host program and the GL tests share it.
#pragma once

#include <memory>
#include <string>

namespace vellara {

class HeadlessGlContext {
public:
    // Creates a context and makes it current on the calling thread. On failure returns
    // null and, when `error` is given, says why in words.
    static std::unique_ptr<HeadlessGlContext> create(std::string* error = nullptr);

    ~HeadlessGlContext();
    HeadlessGlContext(const HeadlessGlContext&) = delete;
    HeadlessGlContext& operator=(const HeadlessGlContext&) = delete;

    // "GL_VERSION on GL_RENDERER", for diagnostics.
    std::string description() const;

private:
    HeadlessGlContext() = default;
    void* display_ = nullptr;  // EGLDisplay
    void* context_ = nullptr;  // EGLContext
};

}  // namespace vellara
