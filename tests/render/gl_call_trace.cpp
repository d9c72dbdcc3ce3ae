// GLEW's entry points swapped for recording wrappers; see gl_call_trace.h.
#include "tests/render/gl_call_trace.h"

#include <cassert>
#include <cstdint>
#include <utility>

namespace vellara::testing {

namespace {

// Puts recording wrappers in place of GLEW's function pointers, so that code calling GL through
// GLEW is logged without being changed. Constructing a CallTrace saves the driver's pointers in
// `real`, installs the wrappers and aims `sink` at the trace's own list; destruction undoes this
// in reverse. In between, each wrapper appends one GlCall to the list and forwards its arguments
// unchanged to the driver. `sink` and `real` are shared by the whole file and have no lock, so
// traced GL calls belong on one thread.
std::vector<GlCall>* sink = nullptr;

// Takes the call by value, so the strings and float arrays built by a wrapper are moved into the
// list, not copied again. With no sink the call is dropped, while the wrapper still forwards it to
// the driver.
void record(GlCall call) {
    if (sink != nullptr) sink->push_back(std::move(call));
}

// The driver's entry points while a trace is installed.
struct Real {
    // Each field has the exact type of its GLEW pointer, because swapEntry deduces one type F from
    // the pointer, the field and the wrapper together. The fields are null until the first
    // install, so a wrapper must not run before that.
    PFNGLCREATESHADERPROC createShader;
    PFNGLCREATEPROGRAMPROC createProgram;
    PFNGLATTACHSHADERPROC attachShader;
    PFNGLSHADERSOURCEPROC shaderSource;
    PFNGLCOMPILESHADERPROC compileShader;
    PFNGLGETSHADERIVPROC getShaderiv;
    PFNGLBINDATTRIBLOCATIONPROC bindAttribLocation;
    PFNGLLINKPROGRAMPROC linkProgram;
    PFNGLGETPROGRAMIVPROC getProgramiv;
    PFNGLUSEPROGRAMPROC useProgram;
    PFNGLGETUNIFORMLOCATIONPROC getUniformLocation;
    PFNGLUNIFORM1IPROC uniform1i;
    PFNGLUNIFORM1FPROC uniform1f;
    PFNGLUNIFORM1FVPROC uniform1fv;
    PFNGLUNIFORMMATRIX3FVPROC uniformMatrix3fv;
    PFNGLUNIFORMMATRIX4FVPROC uniformMatrix4fv;
    PFNGLACTIVETEXTUREPROC activeTexture;
    PFNGLGENERATEMIPMAPPROC generateMipmap;
    PFNGLFRAMEBUFFERTEXTURE2DPROC framebufferTexture2D;
    PFNGLBINDFRAMEBUFFERPROC bindFramebuffer;
    PFNGLGENFRAMEBUFFERSPROC genFramebuffers;
    PFNGLDELETEFRAMEBUFFERSPROC deleteFramebuffers;
    PFNGLGENBUFFERSPROC genBuffers;
    PFNGLBINDBUFFERPROC bindBuffer;
    PFNGLBUFFERDATAPROC bufferData;
    PFNGLDELETEBUFFERSPROC deleteBuffers;
    PFNGLENABLEVERTEXATTRIBARRAYPROC enableVertexAttribArray;
    PFNGLDISABLEVERTEXATTRIBARRAYPROC disableVertexAttribArray;
    PFNGLVERTEXATTRIBPOINTERPROC vertexAttribPointer;
    PFNGLDELETESHADERPROC deleteShader;
    PFNGLDELETEPROGRAMPROC deleteProgram;
} real;

// GLAPIENTRY gives the wrapper the calling convention GLEW's pointer type expects. The driver runs
// first here because the new name is its result and goes last in `ints`, after the argument.
GLuint GLAPIENTRY createShader(GLenum type) {
    const GLuint name = real.createShader(type);
    record({"CreateShader", {type, name}, {}, {}});
    return name;
}
GLuint GLAPIENTRY createProgram() {
    const GLuint name = real.createProgram();
    record({"CreateProgram", {name}, {}, {}});
    return name;
}
// With no result to wait for, the call is recorded before it is forwarded.
void GLAPIENTRY attachShader(GLuint program, GLuint shader) {
    record({"AttachShader", {program, shader}, {}, {}});
    real.attachShader(program, shader);
}
void GLAPIENTRY shaderSource(GLuint shader, GLsizei count, const GLchar* const* strings,
                             const GLint* lengths) {
    // The third integer is 1 when no lengths were passed, so one string without lengths gives
    // {shader, 1, 1}. Just the first string is kept, and it is copied up to its terminating zero
    // even when lengths are given. A count of 0 records an empty text and leaves `strings` unread.
    record({"ShaderSource", {shader, count, lengths == nullptr}, {}, count > 0 ? strings[0] : ""});
    real.shaderSource(shader, count, strings, lengths);
}
void GLAPIENTRY compileShader(GLuint shader) {
    record({"CompileShader", {shader}, {}, {}});
    real.compileShader(shader);
}
void GLAPIENTRY getShaderiv(GLuint shader, GLenum pname, GLint* out) {
    // Records that the status was asked for, not the answer the driver writes to `out`.
    record({"GetShaderiv", {shader, pname}, {}, {}});
    real.getShaderiv(shader, pname, out);
}
void GLAPIENTRY bindAttribLocation(GLuint program, GLuint index, const GLchar* name) {
    record({"BindAttribLocation", {program, index}, {}, name});
    real.bindAttribLocation(program, index, name);
}
void GLAPIENTRY linkProgram(GLuint program) {
    record({"LinkProgram", {program}, {}, {}});
    real.linkProgram(program);
}
void GLAPIENTRY getProgramiv(GLuint program, GLenum pname, GLint* out) {
    record({"GetProgramiv", {program, pname}, {}, {}});
    real.getProgramiv(program, pname, out);
}
void GLAPIENTRY useProgram(GLuint program) {
    record({"UseProgram", {program}, {}, {}});
    real.useProgram(program);
}
GLint GLAPIENTRY getUniformLocation(GLuint program, const GLchar* name) {
    const GLint location = real.getUniformLocation(program, name);
    // The location is signed, so a uniform the program does not have is recorded as -1. Tests pair
    // this entry with the uniform call that follows it, which should carry the same location.
    record({"GetUniformLocation", {program, location}, {}, name});
    return location;
}
void GLAPIENTRY uniform1i(GLint location, GLint value) {
    // An integer value goes into `ints` and leaves `floats` empty, so a reader of sampler inputs
    // must look at ints[1].
    record({"Uniform1i", {location, value}, {}, {}});
    real.uniform1i(location, value);
}
void GLAPIENTRY uniform1f(GLint location, GLfloat value) {
    record({"Uniform1f", {location}, {value}, {}});
    real.uniform1f(location, value);
}
void GLAPIENTRY uniform1fv(GLint location, GLsizei count, const GLfloat* values) {
    // The two pointers form a range, so `count` floats are copied and the record stays valid after
    // the caller reuses its array.
    record({"Uniform1fv", {location, count}, {values, values + count}, {}});
    real.uniform1fv(location, count, values);
}
void GLAPIENTRY uniformMatrix3fv(GLint location, GLsizei count, GLboolean transpose,
                                 const GLfloat* values) {
    // Nine floats per matrix: a count of 2 copies 18 values, in the order the caller stored them.
    record({"UniformMatrix3fv", {location, count, transpose}, {values, values + 9 * count}, {}});
    real.uniformMatrix3fv(location, count, transpose, values);
}
void GLAPIENTRY uniformMatrix4fv(GLint location, GLsizei count, GLboolean transpose,
                                 const GLfloat* values) {
    record({"UniformMatrix4fv", {location, count, transpose}, {values, values + 16 * count}, {}});
    real.uniformMatrix4fv(location, count, transpose, values);
}
void GLAPIENTRY activeTexture(GLenum unit) {
    record({"ActiveTexture", {unit}, {}, {}});
    real.activeTexture(unit);
}
void GLAPIENTRY generateMipmap(GLenum target) {
    record({"GenerateMipmap", {target}, {}, {}});
    real.generateMipmap(target);
}
void GLAPIENTRY framebufferTexture2D(GLenum target, GLenum attachment, GLenum textarget,
                                     GLuint texture, GLint level) {
    record({"FramebufferTexture2D", {target, attachment, textarget, texture, level}, {}, {}});
    real.framebufferTexture2D(target, attachment, textarget, texture, level);
}
void GLAPIENTRY bindFramebuffer(GLenum target, GLuint framebuffer) {
    record({"BindFramebuffer", {target, framebuffer}, {}, {}});
    real.bindFramebuffer(target, framebuffer);
}

void GLAPIENTRY genFramebuffers(GLsizei n, GLuint* names) {
    real.genFramebuffers(n, names);
    // Recorded after the driver has filled `names`. The entry holds the count and the first name,
    // so a request for 3 names shows one of them; for n = 0 the array is not read and the name is
    // 0.
    record({"GenFramebuffers", {n, n > 0 ? names[0] : 0}, {}, {}});
}
void GLAPIENTRY deleteFramebuffers(GLsizei n, const GLuint* names) {
    record({"DeleteFramebuffers", {n, n > 0 ? names[0] : 0}, {}, {}});
    real.deleteFramebuffers(n, names);
}
void GLAPIENTRY genBuffers(GLsizei n, GLuint* names) {
    real.genBuffers(n, names);
    record({"GenBuffers", {n, n > 0 ? names[0] : 0}, {}, {}});
}
void GLAPIENTRY bindBuffer(GLenum target, GLuint buffer) {
    record({"BindBuffer", {target, buffer}, {}, {}});
    real.bindBuffer(target, buffer);
}
void GLAPIENTRY bufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
    // Contents are logged as floats whatever the buffer holds. `size` is in bytes, so 48 bytes
    // give 12 floats, and a remainder smaller than a float is left out. Null data, which in GL
    // reserves storage without filling it, gives an empty list.
    const auto* f = static_cast<const float*>(data);
    record({"BufferData", {target, size, usage},
            data ? std::vector<float>(f, f + size / sizeof(float)) : std::vector<float>{}, {}});
    real.bufferData(target, size, data, usage);
}
void GLAPIENTRY deleteBuffers(GLsizei n, const GLuint* names) {
    record({"DeleteBuffers", {n, n > 0 ? names[0] : 0}, {}, {}});
    real.deleteBuffers(n, names);
}
void GLAPIENTRY enableVertexAttribArray(GLuint index) {
    record({"EnableVertexAttribArray", {index}, {}, {}});
    real.enableVertexAttribArray(index);
}
void GLAPIENTRY disableVertexAttribArray(GLuint index) {
    record({"DisableVertexAttribArray", {index}, {}, {}});
    real.disableVertexAttribArray(index);
}
void GLAPIENTRY vertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized,
                                    GLsizei stride, const void* offset) {
    // With a buffer bound, GL takes this pointer as a byte offset into it, so it is logged as a
    // number and never dereferenced.
    record({"VertexAttribPointer",
            {index, size, type, normalized, stride, static_cast<long long>(reinterpret_cast<intptr_t>(offset))},
            {}, {}});
    real.vertexAttribPointer(index, size, type, normalized, stride, offset);
}
void GLAPIENTRY deleteShader(GLuint shader) {
    record({"DeleteShader", {shader}, {}, {}});
    real.deleteShader(shader);
}
void GLAPIENTRY deleteProgram(GLuint program) {
    record({"DeleteProgram", {program}, {}, {}});
    real.deleteProgram(program);
}

// Exchanges GLEW's pointers with the wrappers; a second call puts the driver's back.
template <class F>
void swapEntry(F& glewPointer, F& saved, F wrapper, bool install) {
    if (install) {
        // The driver's pointer must be saved before it is overwritten. Installing twice in a row
        // would save the wrapper itself, and its forwarding call would then recurse without end.
        saved = glewPointer;
        glewPointer = wrapper;
    } else {
        glewPointer = saved;
    }
}

// One list serves both directions, so whatever is installed is also restored. GLEW must be
// initialised beforehand, since the pointers saved here are the ones the wrappers call. Tracing
// another entry point takes a field in Real, a wrapper and a line here.
void swapAll(bool install) {
    swapEntry(__glewCreateShader, real.createShader, &createShader, install);
    swapEntry(__glewCreateProgram, real.createProgram, &createProgram, install);
    swapEntry(__glewAttachShader, real.attachShader, &attachShader, install);
    swapEntry(__glewShaderSource, real.shaderSource, &shaderSource, install);
    swapEntry(__glewCompileShader, real.compileShader, &compileShader, install);
    swapEntry(__glewGetShaderiv, real.getShaderiv, &getShaderiv, install);
    swapEntry(__glewBindAttribLocation, real.bindAttribLocation, &bindAttribLocation, install);
    swapEntry(__glewLinkProgram, real.linkProgram, &linkProgram, install);
    swapEntry(__glewGetProgramiv, real.getProgramiv, &getProgramiv, install);
    swapEntry(__glewUseProgram, real.useProgram, &useProgram, install);
    swapEntry(__glewGetUniformLocation, real.getUniformLocation, &getUniformLocation, install);
    swapEntry(__glewUniform1i, real.uniform1i, &uniform1i, install);
    swapEntry(__glewUniform1f, real.uniform1f, &uniform1f, install);
    swapEntry(__glewUniform1fv, real.uniform1fv, &uniform1fv, install);
    swapEntry(__glewUniformMatrix3fv, real.uniformMatrix3fv, &uniformMatrix3fv, install);
    swapEntry(__glewUniformMatrix4fv, real.uniformMatrix4fv, &uniformMatrix4fv, install);
    swapEntry(__glewActiveTexture, real.activeTexture, &activeTexture, install);
    swapEntry(__glewGenerateMipmap, real.generateMipmap, &generateMipmap, install);
    swapEntry(__glewFramebufferTexture2D, real.framebufferTexture2D, &framebufferTexture2D, install);
    swapEntry(__glewBindFramebuffer, real.bindFramebuffer, &bindFramebuffer, install);
    swapEntry(__glewGenFramebuffers, real.genFramebuffers, &genFramebuffers, install);
    swapEntry(__glewDeleteFramebuffers, real.deleteFramebuffers, &deleteFramebuffers, install);
    swapEntry(__glewGenBuffers, real.genBuffers, &genBuffers, install);
    swapEntry(__glewBindBuffer, real.bindBuffer, &bindBuffer, install);
    swapEntry(__glewBufferData, real.bufferData, &bufferData, install);
    swapEntry(__glewDeleteBuffers, real.deleteBuffers, &deleteBuffers, install);
    swapEntry(__glewEnableVertexAttribArray, real.enableVertexAttribArray, &enableVertexAttribArray, install);
    swapEntry(__glewDisableVertexAttribArray, real.disableVertexAttribArray, &disableVertexAttribArray,
              install);
    swapEntry(__glewVertexAttribPointer, real.vertexAttribPointer, &vertexAttribPointer, install);
    swapEntry(__glewDeleteShader, real.deleteShader, &deleteShader, install);
    swapEntry(__glewDeleteProgram, real.deleteProgram, &deleteProgram, install);
}

}  // namespace

CallTrace::CallTrace() {
    // A live trace already holds the wrappers in GLEW's pointers, so a nested one would save those
    // as the driver's.
    assert(sink == nullptr);
    swapAll(true);
    // Points into this object, which therefore has to stay at its address for as long as it
    // records.
    sink = &calls_;
}

CallTrace::~CallTrace() {
    // Cleared first, so nothing can be appended to `calls_`, which is destroyed right after this
    // body. Callers that need the list later copy it while the trace is alive.
    sink = nullptr;
    swapAll(false);
}

}  // namespace vellara::testing
