// The output's size from the rate control, and the room the file system reports.
#include "host/disk_space.h"

#include <sys/statvfs.h>

#include <cmath>
#include <cstdio>

namespace vellara::host {
namespace {

// The sound each codec's container carries (bits a second): AAC at 128 kbit/s, WMA at the
// writer's 48 kbit/s, PCM as 16-bit stereo at 48 kHz.
double soundBitsPerSecond(Codec codec) {
    switch (codec) {
    case Codec::H264: return 128000.0;
    case Codec::Wmv1: return 48024.0;
    case Codec::Nv12: return 48000.0 * 2 * 16;
    }
    return 0;
}

std::string sizeText(uint64_t bytes) {
    char text[32];
    if (bytes < 1'000'000'000)
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    else
        std::snprintf(text, sizeof text, "%.2f GB", static_cast<double>(bytes) / 1e9);
    return text;
}

}  // namespace

OutputSpace estimateOutputSpace(Codec codec, FrameSize size, double framesPerSecond, int64_t frames,
                                bool sound, bool rewrittenAtTheEnd) {
    if (frames <= 0 || framesPerSecond <= 0) return {};
    const double pixels = static_cast<double>(size.width) * size.height;
    const double seconds = static_cast<double>(frames) / framesPerSecond;
    double bytes = codec == Codec::Nv12 ? pixels * 1.5 * static_cast<double>(frames)
                                        : framesPerSecond * pixels * 0.25 / 8 * seconds;
    if (sound) bytes += soundBitsPerSecond(codec) / 8 * seconds;
    // The rate control may run a little over its average within its one-second buffer, and
    // the container adds its index and headers.
    bytes = bytes * 1.05 + 1e6;
    OutputSpace space;
    space.fileBytes = static_cast<uint64_t>(std::ceil(bytes));
    space.peakBytes = rewrittenAtTheEnd ? 2 * space.fileBytes : space.fileBytes;
    return space;
}

std::string spaceShortfall(const OutputSpace& need, uint64_t freeBytes, const std::string& folder) {
    if (need.peakBytes <= freeBytes) return {};
    std::string text = "the output needs about " + sizeText(need.fileBytes);
    if (need.peakBytes > need.fileBytes)
        text += " (" + sizeText(need.peakBytes) + " while its index is put in front at the end)";
    return text + ", but " + folder + " has " + sizeText(freeBytes) + " free";
}

std::optional<uint64_t> freeBytesIn(const std::string& folder) {
    struct statvfs fs {};
    if (::statvfs(folder.c_str(), &fs) != 0) return std::nullopt;
    return static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
}

}  // namespace vellara::host
