// EGL surfaceless context creation. Prefers a hardware device when EGL offers one through
// EGL_MESA_platform_surfaceless's default display; otherwise Mesa's llvmpipe serves.
#include "host/headless_gl.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <cstdio>

namespace vellara {
namespace {

// Builds an OpenGL context that needs no window, in steps: display, initialisation, API choice,
// optional config, context, then binding to the calling thread. Each step depends on the one
// before, and a failure releases what was already acquired, writes a text to the caller's optional
// string and returns null. An object therefore exists only when every step succeeded, and its
// destructor undoes the steps in reverse.
std::string eglErrorText(const char* what) {
    char buf[96];
    // eglGetError hands over the calling thread's last error and resets it, so this must run right
    // after the failed call, before any clean-up call to EGL. EGL_NOT_INITIALIZED, for example,
    // prints as 0x3001.
    std::snprintf(buf, sizeof buf, "%s failed (EGL error 0x%04x)", what, eglGetError());
    return buf;
}

void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

}  // namespace

std::unique_ptr<HeadlessGlContext> HeadlessGlContext::create(std::string* error) {
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) {
        setError(error, "EGL has no eglGetPlatformDisplayEXT");
        return nullptr;
    }
    EGLDisplay display =
        getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) {
        setError(error, eglErrorText("eglGetPlatformDisplayEXT(surfaceless)"));
        return nullptr;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) {
        setError(error, eglErrorText("eglInitialize"));
        return nullptr;
    }
    // EGL's default API is OpenGL ES; without this call eglCreateContext would not make a desktop
    // context. From here on the display is initialised, so each failure path must terminate it.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        setError(error, eglErrorText("eglBindAPI(EGL_OPENGL_API)"));
        eglTerminate(display);
        return nullptr;
    }
    const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    // eglChooseConfig can succeed with no match, which is why the count is tested as well as the
    // return value.
    EGLint configCount = 0;
    // Surfaceless contexts need no config; pass one when the driver offers it.
    if (!eglChooseConfig(display, configAttribs, &config, 1, &configCount) || configCount == 0)
        config = EGL_NO_CONFIG_KHR;
    const EGLint contextAttribs[] = {
        EGL_CONTEXT_MAJOR_VERSION, 4,
        EGL_CONTEXT_MINOR_VERSION, 5,
        EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
        EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
    if (context == EGL_NO_CONTEXT) {
        // An older driver may refuse the explicit version; any compatibility context will do.
        const EGLint plain[] = {EGL_NONE};
        context = eglCreateContext(display, config, EGL_NO_CONTEXT, plain);
    }
    if (context == EGL_NO_CONTEXT) {
        // When both attempts failed, the code reported is that of the second, plain one.
        setError(error, eglErrorText("eglCreateContext"));
        eglTerminate(display);
        return nullptr;
    }
    // With no surface bound there is no default framebuffer to draw to, so rendering has to go
    // into framebuffer objects.
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        setError(error, eglErrorText("eglMakeCurrent"));
        eglDestroyContext(display, context);
        eglTerminate(display);
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<HeadlessGlContext> result(new HeadlessGlContext);
    result->display_ = display;
    result->context_ = context;
    return result;
}

HeadlessGlContext::~HeadlessGlContext() {
    // A context that is still current is only marked for destruction, so it is unbound first.
    // Unbinding acts on the calling thread alone.
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display_, context_);
    eglTerminate(display_);
}

std::string HeadlessGlContext::description() const {
    auto text = [](GLenum name) {
        const GLubyte* s = glGetString(name);
        // glGetString gives null when no context is current, and a std::string must not be built
        // from null.
        return s ? std::string(reinterpret_cast<const char*>(s)) : std::string("?");
    };
    return text(GL_VERSION) + " on " + text(GL_RENDERER);
}

}  // namespace vellara
