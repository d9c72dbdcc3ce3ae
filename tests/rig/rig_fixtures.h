// Temp files for the rig suites: small project files
// written from inline text into a directory of their own per test.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/rig/ring_of_six.h"

namespace vellara::testing {

// Two-camera projects with values no camera has (infinite or huge angles, no field of view,
// no size, an infinite lens): a load must still prepare them, with or without GL.
struct OddRig {
    const char* what;
    const char* text;
};
inline constexpr OddRig kOddRigs[] = {
    {"infinite yaw", "i w64 h64 f3 v150 y1e999\ni w64 h64 f3 v150 y0\n"},
    {"huge finite yaw", "i w64 h64 f3 v150 y1e300\ni w64 h64 f3 v150 y-1e300\n"},
    {"zero field of view", "i w64 h64 f3 v0 y0\ni w64 h64 f3 v150 y90\n"},
    {"zero size", "i w0 h0 f3 v150 y0 d5 e5\ni w64 h64 f3 v150 y90\n"},
    {"infinite lens", "i w64 h64 f3 v150 y0 a1e999 b-1e999\ni w64 h64 f3 v150 y90\n"},
};

// A directory under the test temp dir, unique to the running test.
inline std::string testDirectory() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info ? info->test_suite_name() : "rig") + "_" +
                       (info ? info->name() : "none");
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    const std::string dir = ::testing::TempDir() + "vellara_rig_" + name;
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) ADD_FAILURE() << "cannot create " << dir << ": " << error.message();
    return dir;
}

// Writes `bytes` to `name` in the test's directory and returns the full path.
inline std::string writeProject(const std::string& name, const std::string& bytes) {
    const std::string path = testDirectory() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Line feeds turned into CR LF, as editors on other systems save.
inline std::string withCrLf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

}  // namespace vellara::testing
