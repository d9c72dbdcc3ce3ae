// The renderer choice as text and as a decision on the GL renderer's name.
#include "host/renderer_choice.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace vellara::host {

// Parses the renderer option and settles what `auto` means from the GL renderer's name. The words
// must match exactly, in lower case; any other text gives no choice.
std::optional<RendererChoice> parseRendererChoice(std::string_view text) {
    if (text == "auto") return RendererChoice::Auto;
    if (text == "cpu") return RendererChoice::Cpu;
    if (text == "gl") return RendererChoice::Gl;
    return std::nullopt;
}

std::string_view rendererName(Renderer renderer) { return renderer == Renderer::Cpu ? "CPU" : "GL"; }

bool isSoftwareGlRenderer(std::string_view glRenderer) {
    std::string lower(glRenderer);
    // tolower is undefined for negative values, which a plain char can hold, so the bytes go
    // through unsigned char.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    constexpr std::array<std::string_view, 3> kSoftware{"llvmpipe", "softpipe", "swrast"};
    // A substring search, because the driver's string can carry more than the name, such as a
    // version.
    return std::any_of(kSoftware.begin(), kSoftware.end(),
                       [&](std::string_view name) { return lower.find(name) != std::string::npos; });
}

Renderer resolveAuto(const std::optional<std::string>& glRenderer) {
    // The missing value is tested first, since the other two tests read the string.
    if (!glRenderer || glRenderer->empty() || isSoftwareGlRenderer(*glRenderer)) return Renderer::Cpu;
    return Renderer::Gl;
}

}  // namespace vellara::host
