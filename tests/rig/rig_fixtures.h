// Temp files for the rig suites: small project files
// written from inline text into a directory of their own per test.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/rig/ring_of_six.h"

namespace vellara::testing {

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
