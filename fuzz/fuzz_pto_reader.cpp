// Fuzz target: a .pto project file through the reader and, when it loads, the rig's
// preparation, which takes every number the file gives.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/project_fuzz.h"
#include "rig/pto_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vellara::fuzz::InputFile file(".pto");
    if (!file.write(data, size)) return 0;
    vellara::fuzz::readProject(file, vellara::readPtoProject, [](std::string_view line) {
        return !line.empty() && line.front() == 'i';
    });
    return 0;
}
