// Fuzz target: a .pts project file through the reader and, when it loads, the rig's
// preparation, which takes every number the file gives.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/project_fuzz.h"
#include "rig/pts_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vellara::fuzz::InputFile file(".pts");
    if (!file.write(data, size)) return 0;
    vellara::fuzz::readProject(file, vellara::readPtsProject, [](std::string_view line) {
        return line.find("-imgfile") != std::string_view::npos;
    });
    return 0;
}
