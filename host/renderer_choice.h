// Which renderer draws the panorama: the GL pass in a GL context, or the CPU renderer, which
// needs no context at all. `auto` takes GL only where it runs on graphics hardware.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vellara::host {

enum class RendererChoice { Auto, Cpu, Gl };
enum class Renderer { Cpu, Gl };

std::optional<RendererChoice> parseRendererChoice(std::string_view text);
// "CPU" or "GL", as the summary says it.
std::string_view rendererName(Renderer renderer);

// Whether a GL_RENDERER string names one of Mesa's renderers that run on the CPU
// (llvmpipe, softpipe, swrast), where the CPU renderer is the faster road.
bool isSoftwareGlRenderer(std::string_view glRenderer);

// The renderer `auto` resolves to: GL on a hardware GL renderer, the CPU renderer on a
// software one or when no context could be made (`glRenderer` empty).
Renderer resolveAuto(const std::optional<std::string>& glRenderer);

}  // namespace vellara::host
