// Records the GL calls that go through GLEW's entry points (shaders, programs, uniforms,
// texture units, framebuffers, buffers, vertex arrays, mipmaps) while a CallTrace lives,
// passing each one on to the driver. GL 1.1 calls (draws, viewports, textures and their
// parameters) go to the driver directly and are not recorded.
#pragma once

#include <GL/glew.h>

#include <string>
#include <vector>

namespace vellara::testing {

struct GlCall {
    std::string fn;              // the entry point without its "gl" prefix
    std::vector<long long> ints;  // integer arguments, then an integer result if any
    std::vector<float> floats;    // float arguments (values of arrays and matrices)
    std::string text;             // the first source string, or a name
};

// Only one trace at a time; the entry points are restored when it ends.
class CallTrace {
public:
    CallTrace();
    ~CallTrace();
    CallTrace(const CallTrace&) = delete;
    CallTrace& operator=(const CallTrace&) = delete;

    const std::vector<GlCall>& calls() const { return calls_; }

private:
    std::vector<GlCall> calls_;
};

}  // namespace vellara::testing
