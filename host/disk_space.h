// Room on the disk for a stitch's output, worked out before its first frame from the
// encoder's rate control, so that a long stitch does not run into a full disk at the end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/stitch_options.h"

namespace vellara::host {

struct OutputSpace {
    uint64_t fileBytes = 0;  // the finished file
    // The most the stitch has on the disk at once: a file written in fragments is copied with
    // its index in front when it is finished, so the file and its copy stand side by side.
    uint64_t peakBytes = 0;
};

// The output of `frames` frames of `size` at `framesPerSecond` output frames a second: the
// library's bit rate for H.264 and WMV1 (a quarter bit a pixel a frame), the raw size for
// NV12, with its sound and a margin for the container and the rate control's give.
OutputSpace estimateOutputSpace(Codec codec, FrameSize size, double framesPerSecond, int64_t frames,
                                bool sound, bool rewrittenAtTheEnd);

// "" when `freeBytes` holds `need`; otherwise what the stitch needs and what there is.
std::string spaceShortfall(const OutputSpace& need, uint64_t freeBytes, const std::string& folder);

// The bytes an unprivileged writer may still use in `folder`, or nothing when it cannot be
// told (the caller then goes on without the check).
std::optional<uint64_t> freeBytesIn(const std::string& folder);

}  // namespace vellara::host
