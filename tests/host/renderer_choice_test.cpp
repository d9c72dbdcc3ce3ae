// The renderer choice: its words on the command line, and what `auto` makes of the GL
// renderer a context reports.
#include "host/renderer_choice.h"

#include <gtest/gtest.h>

#include "host/requests.h"

namespace vellara::host {
namespace {

TEST(RendererChoice, AutoTakesGlOnlyOnGraphicsHardware) {
    struct Case { const char* glRenderer; Renderer chosen; };
    const Case kCases[] = {
        // Mesa's renderers on the CPU, as their GL_RENDERER strings read
        {"llvmpipe (LLVM 15.0.6, 256 bits)", Renderer::Cpu},
        {"softpipe", Renderer::Cpu},
        {"Software Rasterizer (swrast)", Renderer::Cpu},
        {"LLVMPIPE", Renderer::Cpu},
        // hardware
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", Renderer::Gl},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", Renderer::Gl},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", Renderer::Gl},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.glRenderer);
        EXPECT_EQ(resolveAuto(std::string(c.glRenderer)), c.chosen);
    }
    // No context at all, or one that does not say.
    EXPECT_EQ(resolveAuto(std::nullopt), Renderer::Cpu);
    EXPECT_EQ(resolveAuto(std::string()), Renderer::Cpu);
}

TEST(RendererChoice, TheCommandLineNamesAreCheckedWithTheRigArguments) {
    RawRigArguments raw;
    raw.project = "rig.pto";
    raw.videos = {"a.mp4"};
    struct Case { const char* text; std::optional<RendererChoice> choice; };
    const Case kCases[] = {{"auto", RendererChoice::Auto}, {"cpu", RendererChoice::Cpu},
                           {"gl", RendererChoice::Gl},     {"GL", std::nullopt},
                           {"", std::nullopt},             {"vulkan", std::nullopt}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        raw.renderer = c.text;
        const Checked<RigRequest> checked = checkRigArguments(raw);
        ASSERT_EQ(checked.value.has_value(), c.choice.has_value()) << checked.error;
        if (c.choice) {
            EXPECT_EQ(checked.value->renderer, *c.choice);
        } else {
            EXPECT_EQ(checked.error, "unknown renderer \"" + std::string(c.text) + "\": use auto, cpu or gl");
        }
    }
}

}  // namespace
}  // namespace vellara::host
