// The cost of making a growing (fragmented) MP4 ordinary at the end of a stitch: the copy of
// its packets with the index in front, timed on a file given on the command line (see
// bench/index_rewrite_bench.sh, which writes one), in seconds and seconds per gigabyte.
//   index_rewrite_bench FRAGMENTED.mp4
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "media/platform/av_handles.h"
#include "media/platform/sink_index_rewrite.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: index_rewrite_bench FRAGMENTED.mp4\n");
        return 2;
    }
    const std::string path = argv[1];
    // The file's own streams stand in for the writer's: the same parameters and side data.
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        return 1;
    }
    vellara::media::av::InputFormatPtr written(raw);
    AVFormatContext stand = *written;
    stand.oformat = av_guess_format(nullptr, path.c_str(), nullptr);
    const double bytes = static_cast<double>(std::filesystem::file_size(path));
    const auto start = std::chrono::steady_clock::now();
    const auto r = vellara::media::sink::rewriteWithIndexInFront(path, stand, {});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (r < 0) {
        std::fprintf(stderr, "the rewrite failed: %d\n", r);
        return 1;
    }
    std::printf("rewrote %.2f GB in %.2f s: %.2f s per GB\n", bytes / 1e9, seconds, seconds / (bytes / 1e9));
    return 0;
}
