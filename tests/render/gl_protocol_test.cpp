// The renderer's GL protocol, recorded call by call: how a program is built, which texts
// the engine compiles in which order, the inputs of the camera pass, of every strip of a
// camera (five pieces per view, ramps per strip, redraws across the frame edges) and of
// the logo grid; odd heights in over-under; the GL state a frame leaves behind.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "gl/shader_program.h"
#include "render/composer.h"
#include "render/engine.h"
#include "render/render_pass.h"
#include "render/shader_store.h"
#include "render/shader_texts.h"
#include "render/strip_math.h"
#include "rig/camera_record.h"
#include "rig/rig_store.h"
#include "tests/render/gl_call_trace.h"
#include "tests/render/render_fixture.h"
#include "tests/render/test_engine.h"

namespace vellara {
namespace {

using testing::CallTrace;
using testing::EngineTest;
using testing::GlCall;

// The nine calls that build one program, in their order, for fragment text `text`.
void expectProgramBuild(const std::vector<GlCall>& calls, std::size_t at, const std::string& text,
                        GLuint vertexShader, GLuint* fragmentOut, GLuint* programOut) {
    ASSERT_GE(calls.size(), at + 9);
    const GlCall* c = &calls[at];
    ASSERT_EQ(c[0].fn, "CreateShader");
    EXPECT_EQ(c[0].ints[0], GL_FRAGMENT_SHADER);
    const auto fragment = static_cast<GLuint>(c[0].ints[1]);
    ASSERT_EQ(c[1].fn, "CreateProgram");
    const auto program = static_cast<GLuint>(c[1].ints[0]);
    ASSERT_EQ(c[2].fn, "AttachShader");
    EXPECT_EQ(c[2].ints, (std::vector<long long>{program, vertexShader}));
    ASSERT_EQ(c[3].fn, "ShaderSource");
    EXPECT_EQ(c[3].ints, (std::vector<long long>{fragment, 1, 1}));  // one string, no lengths
    EXPECT_EQ(c[3].text, text);
    ASSERT_EQ(c[4].fn, "CompileShader");
    EXPECT_EQ(c[4].ints[0], fragment);
    ASSERT_EQ(c[5].fn, "GetShaderiv");
    EXPECT_EQ(c[5].ints, (std::vector<long long>{fragment, GL_COMPILE_STATUS}));
    ASSERT_EQ(c[6].fn, "AttachShader");
    EXPECT_EQ(c[6].ints, (std::vector<long long>{program, fragment}));
    ASSERT_EQ(c[7].fn, "BindAttribLocation");
    EXPECT_EQ(c[7].ints, (std::vector<long long>{program, 0}));
    EXPECT_EQ(c[7].text, "vin");
    ASSERT_EQ(c[8].fn, "LinkProgram");
    EXPECT_EQ(c[8].ints[0], program);
    if (fragmentOut) *fragmentOut = fragment;
    if (programOut) *programOut = program;
}

TEST_F(EngineTest, ProgramBuildMakesItsCallsInOrderAndNeverAsksForTheLink) {
    Shader vertex = Shader::create(GL_VERTEX_SHADER);
    const char* vertexText = kQuadVertexText;
    glShaderSource(vertex.get(), 1, &vertexText, nullptr);
    glCompileShader(vertex.get());
    struct Case { const char* name; const char* text; };
    const Case cases[] = {
        {"camera text", kCameraFragmentText},
        {"a text that does not compile", "void main( { not glsl"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ShaderProgram> p;
        std::vector<GlCall> calls;
        {
            CallTrace trace;
            p = buildShaderProgram(c.text, vertex.get());
            calls = trace.calls();
        }
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(calls.size(), 9u);  // nothing more: in particular no link status query
        GLuint fragment = 0, program = 0;
        expectProgramBuild(calls, 0, c.text, vertex.get(), &fragment, &program);
        EXPECT_EQ(p->fragmentShader(), fragment);
        EXPECT_EQ(p->program(), program);
        p.reset();
    }
}

// Set-up compiles the store's vertex text, then builds the thirteen programs from the
// camera text and the store's blocks in the store's order, then the framebuffer and the
// intermediate texture's chain; framebuffer 0 is bound last.
TEST_F(EngineTest, InitCompilesTheStoreInItsOrderThenBuildsTheFramebuffer) {
    restoreShaderStore();
    std::vector<std::string> plain;
    for (int i = 0; i < shaderStore.count; ++i) plain.push_back(storeText(shaderStore, i));
    scrambleShaderStore();
    ASSERT_EQ(plain.size(), static_cast<std::size_t>(kStoreBlockCount));

    engineClean(testEngine(), testRig());
    std::vector<GlCall> calls;
    {
        CallTrace trace;
        engineInit(testEngine(), testRig());
        calls = trace.calls();
    }
    const EngineObjects& e = *engineObjects(testEngine());
    ASSERT_GE(calls.size(), 4u + 13 * 9 + 4);
    EXPECT_EQ(calls[0].fn, "CreateShader");
    EXPECT_EQ(calls[0].ints, (std::vector<long long>{GL_VERTEX_SHADER, e.vertexShader.get()}));
    EXPECT_EQ(calls[1].fn, "ShaderSource");
    EXPECT_EQ(calls[1].ints, (std::vector<long long>{e.vertexShader.get(), 1, 1}));
    EXPECT_EQ(calls[1].text, plain[kVertexBlock]);
    EXPECT_EQ(calls[2].fn, "CompileShader");
    EXPECT_EQ(calls[3].fn, "GetShaderiv");
    EXPECT_EQ(calls[3].ints, (std::vector<long long>{e.vertexShader.get(), GL_COMPILE_STATUS}));

    // Slot order: camera, camera for other targets, outer 0..4, inner 0..4, copy; each from
    // the block at the same position of the store.
    std::vector<const ShaderProgram*> slots = {e.cameraProgram.get(), e.cameraProgramAlt.get()};
    for (const auto& p : e.outerBlendPrograms) slots.push_back(p.get());
    for (const auto& p : e.innerBlendPrograms) slots.push_back(p.get());
    slots.push_back(e.copyProgram.get());
    for (std::size_t k = 0; k < slots.size(); ++k) {
        SCOPED_TRACE(k);
        const std::string text = k == 0 ? std::string(kCameraFragmentText) : plain[k];
        GLuint fragment = 0, program = 0;
        expectProgramBuild(calls, 4 + 9 * k, text, e.vertexShader.get(), &fragment, &program);
        EXPECT_EQ(slots[k]->fragmentShader(), fragment);
        EXPECT_EQ(slots[k]->program(), program);
    }

    // Then the quad on attribute array 0, the framebuffer and the intermediate chain.
    const std::vector<GlCall> rest(calls.begin() + 4 + 13 * 9, calls.end());
    const GLuint quad = e.quadBuffer.get(), fb = e.framebuffer.get();
    const std::vector<std::pair<std::string, std::vector<long long>>> expectedRest = {
        {"GenBuffers", {1, quad}},
        {"BindBuffer", {GL_ARRAY_BUFFER, quad}},
        {"BufferData", {GL_ARRAY_BUFFER, 48, GL_STATIC_DRAW}},
        {"EnableVertexAttribArray", {0}},
        {"VertexAttribPointer", {0, 3, GL_FLOAT, GL_FALSE, 12, 0}},
        {"GenFramebuffers", {1, fb}},
        {"BindFramebuffer", {GL_FRAMEBUFFER, fb}},
        {"GenerateMipmap", {GL_TEXTURE_2D}},
        {"FramebufferTexture2D", {GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                  e.intermediateTexture.get(), 0}},
        {"BindFramebuffer", {GL_FRAMEBUFFER, 0}},
    };
    ASSERT_EQ(rest.size(), expectedRest.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        SCOPED_TRACE(rest[i].fn);
        EXPECT_EQ(rest[i].fn, expectedRest[i].first);
        EXPECT_EQ(rest[i].ints, expectedRest[i].second);
    }
    EXPECT_EQ(rest[2].floats, (std::vector<float>{-1, -1, -1, 1, -1, -1, 1, 1, -1, -1, 1, -1}));
}

// Clean-up: the array is switched off, the programs are released slot by slot (fragment
// shader, then program), then the vertex shader, the quad buffer and the framebuffer.
TEST_F(EngineTest, CleanReleasesInItsOrder) {
    const EngineObjects& e = *engineObjects(testEngine());
    std::vector<std::pair<std::string, long long>> expected = {{"DisableVertexAttribArray", 0}};
    std::vector<const ShaderProgram*> slots = {e.cameraProgram.get(), e.cameraProgramAlt.get()};
    for (const auto& p : e.outerBlendPrograms) slots.push_back(p.get());
    for (const auto& p : e.innerBlendPrograms) slots.push_back(p.get());
    slots.push_back(e.copyProgram.get());
    for (const auto* p : slots) {
        expected.push_back({"DeleteShader", p->fragmentShader()});
        expected.push_back({"DeleteProgram", p->program()});
    }
    expected.push_back({"DeleteShader", e.vertexShader.get()});
    expected.push_back({"DeleteBuffers", e.quadBuffer.get()});
    expected.push_back({"DeleteFramebuffers", e.framebuffer.get()});

    std::vector<GlCall> calls;
    {
        CallTrace trace;
        engineClean(testEngine(), testRig());
        calls = trace.calls();
    }
    std::vector<std::pair<std::string, long long>> got;
    for (const GlCall& c : calls)
        got.push_back({c.fn, c.fn.rfind("Delete", 0) == 0 && c.fn.back() == 's' ? c.ints[1] : c.ints[0]});
    EXPECT_EQ(got, expected);
}

// The composer: its own framebuffer bound, the target attached after a detach, no program,
// then the caller's binding back.
TEST_F(EngineTest, ComposerBindsAttachesAndGivesBackInOrder) {
    Texture target = testing::makeOutputTexture(64, 36);
    Texture source = testing::makeOutputTexture(8, 8, 0xFF0000FFu);
    Framebuffer host = Framebuffer::create();
    glBindFramebuffer(GL_FRAMEBUFFER, host.get());
    const uint32_t names[4] = {source.get(), source.get(), source.get(), target.get()};
    composeSideBySide(testEngine(), names);  // the first call creates the composer's framebuffer
    const GLuint composer = composerFramebufferName(testEngine());
    std::vector<GlCall> calls;
    {
        CallTrace trace;
        composeSideBySide(testEngine(), names);
        calls = trace.calls();
    }
    const std::vector<std::pair<std::string, std::vector<long long>>> expected = {
        {"BindFramebuffer", {GL_FRAMEBUFFER, composer}},
        {"FramebufferTexture2D", {GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0}},
        {"FramebufferTexture2D", {GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.get(), 0}},
        {"UseProgram", {0}},
        {"BindFramebuffer", {GL_FRAMEBUFFER, host.get()}},
    };
    ASSERT_EQ(calls.size(), expected.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].fn, expected[i].first);
        EXPECT_EQ(calls[i].ints, expected[i].second);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// One draw's inputs as the recorded uniform calls gave them.
struct Draw {
    GLuint program = 0;
    std::map<std::string, std::vector<float>> inputs;  // samplers as one float each
};

// Splits the recorded uniform calls into draws: a draw sets "m" once, every input that is
// set before the next "m" (or program change) belongs to it, and inputs not set again keep
// their values. Checks on the way that every uniform call uses the location that a lookup by
// name in the program in use gave just before it.
std::vector<Draw> drawsOf(const std::vector<GlCall>& calls) {
    std::vector<Draw> draws;
    std::map<GLuint, std::map<std::string, std::vector<float>>> state;
    GLuint current = 0;
    bool pending = false;
    auto finish = [&] {
        if (pending) draws.push_back({current, state[current]});
        pending = false;
    };
    const GlCall* lookup = nullptr;
    for (const GlCall& c : calls) {
        if (c.fn == "UseProgram") {
            finish();
            current = static_cast<GLuint>(c.ints[0]);
            lookup = nullptr;
            continue;
        }
        if (c.fn == "GetUniformLocation") {
            EXPECT_EQ(c.ints[0], current) << c.text;
            lookup = &c;
            continue;
        }
        if (c.fn.rfind("Uniform", 0) != 0) continue;
        EXPECT_NE(lookup, nullptr) << c.fn << ": no lookup by name before it";
        if (lookup == nullptr) continue;
        EXPECT_EQ(c.ints[0], lookup->ints[1]) << lookup->text;
        const std::string name = lookup->text;
        lookup = nullptr;
        std::vector<float> values = c.floats;
        if (c.fn == "Uniform1i") values = {static_cast<float>(c.ints[1])};
        if (c.fn == "Uniform1fv") {
            EXPECT_EQ(c.ints[1], static_cast<long long>(values.size()));
        }
        if (c.fn.rfind("UniformMatrix", 0) == 0) {
            EXPECT_EQ(c.ints[1], 1) << name;        // one matrix
            EXPECT_EQ(c.ints[2], GL_FALSE) << name;  // column-major, not transposed
        }
        if (name == "m") {
            finish();
            pending = true;
        }
        state[current][name] = values;
    }
    finish();
    return draws;
}

// What the renderer must send, worked out here from the rules of the strips.
struct Expected {
    GLuint program;
    std::vector<float> m, mm, a, b;
};

void expectStrip(std::vector<Expected>& out, GLuint program, const CameraRecord& c, double cen,
                 double hw, float verticalScale, const std::vector<float>& a,
                 const std::vector<float>& b) {
    double t = cen + c.yaw;
    const double h = std::fabs(static_cast<float>(hw));
    if (t - h > 1.0) t -= 2 * pi;
    if (t + h < -1.0) t += 2 * pi;
    std::vector<float> m(16, 0.0f), mm(9, 0.0f);
    m[0] = static_cast<float>(hw);
    m[5] = -(static_cast<float>(c.maxElevation - c.minElevation) * verticalScale);
    m[10] = static_cast<float>(pi);
    m[12] = static_cast<float>(t);
    m[13] = -(static_cast<float>(c.minElevation + c.maxElevation) * verticalScale);
    m[15] = static_cast<float>(pi);
    mm[0] = static_cast<float>(hw / c.coverage);
    mm[4] = 0.5f;
    mm[6] = static_cast<float>(cen / c.coverage + 0.5);
    mm[7] = 0.5f;
    mm[8] = 1.0f;
    out.push_back({program, m, mm, a, b});
    if (t - h < -1.0) {
        m[12] = static_cast<float>(t + 2 * pi);
        out.push_back({program, m, mm, a, b});
    }
    if (t + h > 1.0) {
        m[12] = static_cast<float>(t - 2 * pi);
        out.push_back({program, m, mm, a, b});
    }
}

void expectRun(std::vector<Expected>& out, const CameraRecord& c, double anchor, double length,
               const std::unique_ptr<ShaderProgram>* programs, int sign, float verticalScale) {
    const double F[6] = {1.0, 0.25, 0.0425, 0.0225, 0.015, 0.0};
    std::vector<float> a, b;
    const float ua = static_cast<float>(anchor / c.coverage + 0.5);
    for (int i = 0; i < 5; ++i) {
        const double p = anchor + length * F[i], q = anchor + length * F[i + 1];
        a.push_back(static_cast<float>(c.coverage * 0.5 / (length * F[i])) * static_cast<float>(sign));
        b.push_back(0.5f - ua * a.back());
        expectStrip(out, programs[i]->program(), c, (q + p) / 2, (q - p) / 2, verticalScale, a, b);
    }
}

void expectView(std::vector<Expected>& out, const CameraRecord& c, int k, float verticalScale) {
    const EngineObjects& e = *engineObjects(testEngine());
    expectRun(out, c, c.seamStart[k], c.fadeInStart[k] - c.seamStart[k], e.outerBlendPrograms, -1,
              verticalScale);
    expectRun(out, c, c.seamStart[k], c.soloStart[k] - c.seamStart[k], e.innerBlendPrograms, +1,
              verticalScale);
    if (c.soloStart[0] != c.soloEnd[0]) {
        const double from = c.soloStart[k], to = c.soloEnd[k];
        expectStrip(out, e.copyProgram->program(), c, (from + to) / 2, (to - from) / 2, verticalScale,
                    {}, {});
    }
    expectRun(out, c, c.seamEnd[k], c.soloEnd[k] - c.seamEnd[k], e.innerBlendPrograms, +1, verticalScale);
    expectRun(out, c, c.seamEnd[k], c.fadeOutEnd[k] - c.seamEnd[k], e.outerBlendPrograms, -1,
              verticalScale);
}

using Spans = std::array<double, 6>;  // fadeInStart, seamStart, soloStart, soloEnd, seamEnd, fadeOutEnd

void setView(CameraRecord& c, int k, const Spans& s) {
    c.fadeInStart[k] = s[0];
    c.seamStart[k] = s[1];
    c.soloStart[k] = s[2];
    c.soloEnd[k] = s[3];
    c.seamEnd[k] = s[4];
    c.fadeOutEnd[k] = s[5];
}

// Every input of every draw of a frame of one camera: the camera pass, the strips of the
// layout's views in their order, the logo grid.
TEST_F(EngineTest, EveryDrawOfAFrameGetsTheInputsOfItsStrip) {
    constexpr int kW = 256, kH = 128;
    const Spans wide{-0.7, -0.5, -0.3, 0.3, 0.5, 0.7};
    const Spans left{-0.6, -0.45, -0.3, -0.05, 0.1, 0.25};
    const Spans right{-0.2, -0.1, 0.05, 0.3, 0.45, 0.6};
    const Spans noSolo{-0.7, -0.5, 0.0, 0.0, 0.5, 0.7};
    struct Case {
        const char* name;
        double yaw;
        Spans view0;
        int32_t layout;
        float verticalScale;
        std::vector<int> views;  // in the order their strips are drawn
    };
    const Case cases[] = {
        {"mono", 1.0, wide, 0, 1.0f, {0}},
        // strips crossing +pi are drawn again at the left edge
        {"mono across +pi", 2.9, wide, 0, 1.0f, {0}},
        {"mono across -pi, turned", -2.8, wide, 0, -1.0f, {0}},
        {"side by side", 0.4, wide, 1, 1.0f, {1, 2}},
        {"over-under", 0.4, wide, 2, 1.0f, {1, 2}},
        {"over-under turned: halves swapped", 0.4, wide, 2, -1.0f, {2, 1}},
        {"over-under at -0.5: not swapped", 0.4, wide, 2, -0.5f, {1, 2}},
        {"view 1 alone", -1.2, wide, 3, 0.5f, {1}},
        {"view 2 alone", -1.2, wide, 4, 1.0f, {2}},
        // view 0 without a solo part: no solo strip in any view
        {"side by side, no solo part in view 0", 0.4, noSolo, 1, 1.0f, {1, 2}},
        {"layout 7: no strips", 0.4, wide, 7, 1.0f, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::installPreparedRig(1, [&](CameraRecord& r, int) {
            r.yaw = c.yaw;
            r.width = 64;
            r.height = 48;
            r.coverage = 1.6;
            r.minElevation = -1.1;
            r.maxElevation = 0.8;
            setView(r, 0, c.view0);
            setView(r, 1, left);
            setView(r, 2, right);
        });
        const CameraRecord& cam = testRig().cameras[0];
        const EngineObjects& e = *engineObjects(testEngine());
        std::vector<GlCall> calls;
        {
            CallTrace trace;
            (void)render({testing::flatFrame(64, 48, 120, 128, 128)}, kW, kH, c.layout, c.verticalScale);
            calls = trace.calls();
        }
        const std::vector<Draw> draws = drawsOf(calls);

        std::vector<Expected> strips;
        for (int k : c.views) expectView(strips, cam, k, c.verticalScale);
        ASSERT_EQ(draws.size(), 1 + strips.size() + 24);

        // The camera pass.
        const Draw& pass = draws[0];
        EXPECT_EQ(pass.program, e.cameraProgram->program());
        const std::map<std::string, std::vector<float>> passInputs = {
            {"tex0", {0}}, {"tex1", {1}}, {"tex2", {2}},
            {"m", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
            {"mm", {0.5f, 0, 0, 0, 0.5f, 0, 0.5f, 0.5f, 1}},
            {"w", {64.0f}}, {"h", {48.0f}},
        };
        EXPECT_EQ(pass.inputs, passInputs);

        // The strips, in order.
        for (std::size_t i = 0; i < strips.size(); ++i) {
            SCOPED_TRACE("strip draw " + std::to_string(i));
            const Draw& d = draws[1 + i];
            const Expected& x = strips[i];
            EXPECT_EQ(d.program, x.program);
            std::map<std::string, std::vector<float>> inputs = {{"tex0", {0}}, {"m", x.m}, {"mm", x.mm}};
            if (!x.a.empty()) {
                inputs["a"] = x.a;
                inputs["b"] = x.b;
            }
            EXPECT_EQ(d.inputs, inputs);
        }

        // The logo grid: column by column, row by row, with the copy program.
        const LogoGrid grid = logoGrid(c.layout, kW, kH, c.verticalScale);
        for (int i = 1, n = 0; i <= 6; ++i) {
            for (int j = 0; j <= 3; ++j, ++n) {
                SCOPED_TRACE("logo " + std::to_string(n));
                const Draw& d = draws[1 + strips.size() + n];
                EXPECT_EQ(d.program, e.copyProgram->program());
                std::vector<float> m = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
                m[0] = grid.sx;
                m[5] = grid.sy;
                m[12] = static_cast<float>(i) * 0.33f - 1.13f;
                m[13] = static_cast<float>(j) * 0.5f - 0.75f;
                const std::map<std::string, std::vector<float>> inputs = {
                    {"tex0", {0}}, {"m", m}, {"mm", {0.5f, 0, 0, 0, 0.5f, 0, 0.5f, 0.5f, 1}}};
                EXPECT_EQ(d.inputs, inputs);
            }
        }

        // Framebuffer, units and mipmaps, in their order.
        std::vector<std::vector<long long>> order;
        for (const GlCall& call : calls) {
            if (call.fn == "BindFramebuffer" || call.fn == "FramebufferTexture2D" ||
                call.fn == "ActiveTexture" || call.fn == "GenerateMipmap") {
                std::vector<long long> row = {call.fn == "BindFramebuffer"        ? 0
                                              : call.fn == "FramebufferTexture2D" ? 1
                                              : call.fn == "ActiveTexture"        ? 2
                                                                                  : 3};
                row.insert(row.end(), call.ints.begin(), call.ints.end());
                order.push_back(row);
            }
        }
        const GLuint output = [&] {
            for (const GlCall& call : calls)
                if (call.fn == "FramebufferTexture2D") return static_cast<GLuint>(call.ints[3]);
            return 0u;
        }();
        auto attach = [](GLuint texture) {
            return std::vector<long long>{1, GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0};
        };
        const std::vector<std::vector<long long>> expectedOrder = {
            {0, GL_FRAMEBUFFER, e.framebuffer.get()},
            attach(output),
            attach(e.intermediateTexture.get()),
            {2, GL_TEXTURE0}, {2, GL_TEXTURE1}, {2, GL_TEXTURE2},
            {3, GL_TEXTURE_2D},
            attach(output),
            {2, GL_TEXTURE0},
            {2, GL_TEXTURE0},  // the logo's unit
            {0, GL_FRAMEBUFFER, 0},  // the test's read-back
        };
        EXPECT_NE(output, e.intermediateTexture.get());
        EXPECT_EQ(order, expectedOrder);
        releaseRig(testRig());
    }
}

// Over-under with an odd height: halves of H/2 rows, truncated; the top row is never drawn
// and keeps the cleared (0, 0, 0, 0). Side by side with an odd width likewise for the logos.
TEST_F(EngineTest, OddHeightOverUnderLeavesTheTopRowCleared) {
    struct Case { const char* name; int width, height; float verticalScale; };
    const Case cases[] = {
        {"upright", 512, 257, 1.0f},
        {"turned", 512, 257, -1.0f},
        {"taller", 512, 301, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LayoutViews views = layoutViews(2, c.width, c.height, c.verticalScale);
        ASSERT_EQ(views.count, 2);
        EXPECT_EQ(views.views[0].viewport.height, c.height / 2);
        EXPECT_EQ(views.views[1].viewport.y, c.height / 2);
        EXPECT_EQ(views.views[1].viewport.height, c.height / 2);
        const LogoGrid grid = logoGrid(2, c.width, c.height, c.verticalScale);
        EXPECT_EQ(grid.viewports[1].y, c.height / 2);
        EXPECT_EQ(grid.viewports[1].height, c.height / 2);
        // the logos keep their size from the truncated half
        EXPECT_FLOAT_EQ(grid.sx, static_cast<float>(c.height / 2) * 0.04f * 2182.0f /
                                     static_cast<float>(c.width * 562));

        testing::installRing({3, 2 * pi / 3 + 0.8, -pi / 2, pi / 2, 0.3, 0.0, 64, 64});
        const auto flat = testing::flatFrame(64, 64, 200, 128, 128);
        const auto rgba = render({flat, flat, flat}, c.width, c.height, 2, c.verticalScale);
        int topRowLit = 0, belowLit = 0;
        for (int x = 0; x < c.width; ++x) {
            const uint8_t* top = testing::pixel(rgba, c.width, x, c.height - 1);
            topRowLit += (top[0] | top[1] | top[2] | top[3]) != 0;
            belowLit += testing::pixel(rgba, c.width, x, c.height - 2)[3] == 255;
        }
        EXPECT_EQ(topRowLit, 0);
        EXPECT_GT(belowLit, c.width / 2);
        releaseRig(testRig());
    }
}

// After a frame: the logo's blend function and program, unit 0 active with the logo on it,
// the engine's framebuffer bound with the output attached, the last logo viewport; the
// camera pass's units keep the last camera's lookup texture and the intermediate picture.
TEST_F(EngineTest, FrameLeavesTheStateTheLogoOverlayLeft) {
    constexpr int kW = 300, kH = 150;  // W/2 and H/2 whole; 3 cameras
    struct Case { const char* name; int32_t layout; bool rig; Viewport last; };
    const Case cases[] = {
        {"mono", 0, true, {0, 0, kW, kH}},
        {"side by side: the right half last", 1, true, {kW / 2, 0, kW / 2, kH}},
        {"over-under: the upper half last", 2, true, {0, kH / 2, kW, kH / 2}},
        {"view 2 alone", 4, true, {0, 0, kW, kH}},
        {"layout 7", 7, true, {0, 0, kW, kH}},
        {"no rig, side by side", 1, false, {kW / 2, 0, kW / 2, kH}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const EngineObjects& e = *engineObjects(testEngine());
        std::vector<testing::FrameTextures> planes;
        std::vector<uint32_t> names;
        const int n = c.rig ? 3 : 0;
        if (c.rig) testing::installRing({3, 2 * pi / 3 + 0.8, -pi / 2, pi / 2, 0.3, 0.0, 64, 64});
        for (int i = 0; i < n; ++i) planes.push_back(testing::uploadFrame(testing::flatFrame(64, 64, 90, 128, 128)));
        for (int i = 0; i < n; ++i) names.push_back(planes[i].luma.get());
        for (int i = 0; i < n; ++i) names.push_back(planes[i].chroma.get());
        Texture output = testing::makeOutputTexture(kW, kH);
        names.push_back(output.get());
        engineSetInOutput(testEngine(), kW, kH);
        renderFrame(testEngine(), testRig(), names.data(), c.layout, 1.0f);

        GLint v[4] = {}, value = 0;
        glGetIntegerv(GL_VIEWPORT, v);
        EXPECT_EQ((std::array<GLint, 4>{v[0], v[1], v[2], v[3]}),
                  (std::array<GLint, 4>{c.last.x, c.last.y, c.last.width, c.last.height}));
        EXPECT_TRUE(glIsEnabled(GL_BLEND));
        glGetIntegerv(GL_BLEND_SRC_RGB, &value);
        EXPECT_EQ(value, GL_SRC_ALPHA);
        glGetIntegerv(GL_BLEND_DST_RGB, &value);
        EXPECT_EQ(value, GL_ONE_MINUS_SRC_ALPHA);
        glGetIntegerv(GL_BLEND_SRC_ALPHA, &value);
        EXPECT_EQ(value, GL_SRC_ALPHA);
        glGetIntegerv(GL_BLEND_DST_ALPHA, &value);
        EXPECT_EQ(value, GL_ONE_MINUS_SRC_ALPHA);
        glGetIntegerv(GL_CURRENT_PROGRAM, &value);
        EXPECT_EQ(static_cast<GLuint>(value), e.copyProgram->program());
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &value);
        EXPECT_EQ(static_cast<GLuint>(value), e.framebuffer.get());
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &value);
        EXPECT_EQ(static_cast<GLuint>(value), output.get());
        glGetIntegerv(GL_ACTIVE_TEXTURE, &value);
        EXPECT_EQ(value, GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &value);
        EXPECT_EQ(static_cast<GLuint>(value), e.logoTexture.get());
        if (c.rig) {
            glActiveTexture(GL_TEXTURE1);
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &value);
            EXPECT_EQ(static_cast<GLuint>(value), testRig().cameras[2].remapTexture);
            glActiveTexture(GL_TEXTURE2);
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &value);
            EXPECT_EQ(static_cast<GLuint>(value), e.intermediateTexture.get());
            glActiveTexture(GL_TEXTURE0);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        releaseRig(testRig());
    }
}

}  // namespace
}  // namespace vellara
