// The library's log through its exports: a host that asks for nothing hears nothing of the
// media libraries (no encoder banner, no failed probe of a hardware encoder), and a host
// that asks hears them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "api/VellaraEngine.h"

namespace {

namespace fs = std::filesystem;

// Enumerates the H.264 and WMV1 encoders and writes two frames of H.264 through the
// in-memory road; what reached standard error meanwhile.
std::string encodeTwoFrames(const fs::path& out) {
    ::testing::internal::CaptureStderr();
    encodersAvailable(0);
    encodersAvailable(1);
    const std::string name = out.string();
    const std::u16string path(name.begin(), name.end());
    int32_t written = 0;
    if (initEncoderAtRate(path.c_str(), 64, 32, 30, 1, 1, 0, nullptr, 0.0f, false) == 0) {
        for (int k = 0; k < 2; ++k) {
            VellaraPicture picture{};
            if (acquireEncoderPicture(&picture) == 1) written += encodePicture(&picture);
        }
        finalizeEncode();
    }
    deleteEncoder();
    const std::string heard = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(written, 2);
    return heard;
}

TEST(LibraryLogExports, SilentByDefaultAndHeardWhenAsked) {
    const fs::path dir = fs::path(::testing::TempDir()) / ("vellara_log_" + std::to_string(getpid()));
    fs::create_directories(dir);
    // Before the platform starts too: enumerating encoders needs no start.
    ::testing::internal::CaptureStderr();
    encodersAvailable(0);
    encodersAvailable(1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(startDecoder(), 0);

    const std::string quiet = encodeTwoFrames(dir / "quiet.mp4");
    EXPECT_EQ(quiet, "");

    EXPECT_EQ(setLibraryLog(3), 0);
    const std::string told = encodeTwoFrames(dir / "told.mp4");
    EXPECT_NE(told.find("[libx264 @ 0x"), std::string::npos) << told;

    EXPECT_EQ(setLibraryLog(0), 3);
    EXPECT_EQ(encodeTwoFrames(dir / "quiet_again.mp4"), "");
    closeDecoder();
    fs::remove_all(dir);
}

}  // namespace
