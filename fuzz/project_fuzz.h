// The body both project-reader targets share: count the images the reader will find,
// read, and prepare what loaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_input_file.h"
#include "rig/camera_record.h"
#include "rig/load_result.h"
#include "rig/project_lines.h"
#include "rig/rig_prepare.h"
#include "rig/rig_store.h"

namespace vellara::fuzz {

// More images than this only make the fuzzer slow (each record holds its lens table).
constexpr int32_t kMaxImages = 64;

// Lines of the file, read as the readers read them, for which `isImage` holds; -1 beyond
// kMaxImages.
template <typename IsImage>
int32_t imageCount(const std::string& path, IsImage isImage) {
    ProjectLines lines(path.c_str());
    lines.readLine();
    int32_t n = 0;
    while (!lines.atEnd()) {
        if (isImage(lines.line()) && ++n > kMaxImages) return -1;
        lines.readLine();
    }
    return n;
}

// Reads with the count the file describes, so that the parsing pass runs, then once with
// another count (the refusal must leave the store as it was); prepares a loaded rig.
template <typename Reader, typename IsImage>
void readProject(const InputFile& file, Reader read, IsImage isImage) {
    const int32_t count = imageCount(file.path(), isImage);
    if (count < 0) return;
    RigStore rig;
    if (read(rig, file.path().c_str(), count) == kLoaded && rig.cameraCount > 0) {
        std::vector<int32_t> order(static_cast<std::size_t>(rig.cameraCount));
        prepareRig(rig.cameras, rig.cameraCount, order.data());
        overlapResult(rig.cameras, rig.cameraCount);
    }
    read(rig, file.path().c_str(), count + 1);
    releaseRig(rig);
}

}  // namespace vellara::fuzz
