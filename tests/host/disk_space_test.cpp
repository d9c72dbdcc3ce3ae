// The output's room on the disk: the estimate from the rate control, the message when it does
// not fit, and the file system's answer.
#include "host/disk_space.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vellara::host {
namespace {

TEST(DiskSpace, TheEstimateFollowsTheRateControlOfEachCodec) {
    struct Case { const char* name; Codec codec; FrameSize size; double fps; int64_t frames; bool sound; double bytes; };
    const Case kCases[] = {
        // A quarter bit a pixel a frame: 4096 x 2048 at 30 fps is 62.9 Mbit/s, an hour 28.3 GB.
        {"hour of h264", Codec::H264, {4096, 2048}, 30, 108000, false, 4096.0 * 2048 * 30 * 0.25 / 8 * 3600},
        {"with its sound", Codec::H264, {4096, 2048}, 30, 108000, true, (4096.0 * 2048 * 30 * 0.25 + 128000) / 8 * 3600},
        {"wmv1", Codec::Wmv1, {1920, 960}, 25, 250, true, (1920.0 * 960 * 25 * 0.25 + 48024) / 8 * 10},
        // Raw pictures: a byte and a half a pixel.
        {"nv12", Codec::Nv12, {640, 320}, 30, 30, false, 640.0 * 320 * 1.5 * 30},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const OutputSpace s = estimateOutputSpace(c.codec, c.size, c.fps, c.frames, c.sound, false);
        EXPECT_GE(static_cast<double>(s.fileBytes), c.bytes);
        EXPECT_LE(static_cast<double>(s.fileBytes), c.bytes * 1.1 + 2e6);
        EXPECT_EQ(s.peakBytes, s.fileBytes);
        // A file rewritten with its index in front needs its copy's room too, at the end.
        EXPECT_EQ(estimateOutputSpace(c.codec, c.size, c.fps, c.frames, c.sound, true).peakBytes, 2 * s.fileBytes);
    }
    EXPECT_EQ(estimateOutputSpace(Codec::H264, {4096, 2048}, 30, 0, true, true).peakBytes, 0u);
    EXPECT_EQ(estimateOutputSpace(Codec::H264, {4096, 2048}, 0, 100, true, true).peakBytes, 0u);
}

TEST(DiskSpace, AShortfallSaysWhatIsNeededAndWhatIsThere) {
    const OutputSpace need{3'000'000'000, 6'000'000'000};
    EXPECT_EQ(spaceShortfall(need, 6'000'000'000, "/videos"), "");
    EXPECT_EQ(spaceShortfall(need, 7'000'000'000, "/videos"), "");
    EXPECT_EQ(spaceShortfall(need, 5'000'000'000, "/videos"),
              "the output needs about 3.00 GB (6.00 GB while its index is put in front at the end), "
              "but /videos has 5.00 GB free");
    EXPECT_EQ(spaceShortfall({3'000'000'000, 3'000'000'000}, 1'250'000'000, "/videos"),
              "the output needs about 3.00 GB, but /videos has 1.25 GB free");
    // Below a gigabyte, megabytes.
    EXPECT_EQ(spaceShortfall({1'266'448, 1'266'448}, 1'048'576, "/small"),
              "the output needs about 1.3 MB, but /small has 1.0 MB free");
}

TEST(DiskSpace, TheFileSystemTellsItsRoomOrNothing) {
    const auto here = freeBytesIn(std::filesystem::temp_directory_path().string());
    ASSERT_TRUE(here);
    EXPECT_GT(*here, 0u);
    EXPECT_FALSE(freeBytesIn("/no/such/folder/anywhere"));
}

}  // namespace
}  // namespace vellara::host
