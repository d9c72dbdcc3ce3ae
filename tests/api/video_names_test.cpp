// Which file names take an H.264 video, as the encoder chooses the container from the name.
#include <gtest/gtest.h>

#include "api/VellaraEngine.h"

namespace {

TEST(VideoContainerForName, TheExtensionDecides) {
    struct Case { const char* name; int32_t video; };
    constexpr Case kCases[] = {
        {"out.mp4", 1}, {"/a/b/out.MOV", 1}, {"out.mkv", 1}, {"pano.final.mp4", 1},
        // No extension, one that holds no video, or one that names no file.
        {"out", 0}, {"out.txt", 0}, {"out.wav", 0}, {"out.png", 0}, {"", 0}, {nullptr, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        EXPECT_EQ(videoContainerForName(c.name), c.video);
    }
}

}  // namespace
