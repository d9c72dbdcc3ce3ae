// What a stitch's output holds, read from its packets alone (nothing is decoded): how many
// whole pictures from the first one on, where their time stamps end, whether it carries a
// sound, and its comment. A file cut off while it was written (a growing file) counts up to
// its last picture whose bytes are all on the disk.
#pragma once

#include <cstdint>
#include <string>

namespace vellara::media {

struct OutputProbe {
    int64_t frames = 0;     // whole pictures, in order from the first
    double endTime = 0;     // seconds that the whole pictures last (frames / frameRate)
    double frameRate = 0;   // pictures a second
    int32_t width = 0, height = 0;
    bool sound = false;     // the file has a sound stream
    std::string comment;    // the container's comment tag, "" for none
};

// "" and `probe` filled in, or why the file cannot be read as a video.
std::string probeOutput(const std::string& path, OutputProbe& probe);

}  // namespace vellara::media
