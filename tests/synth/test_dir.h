// A fresh directory per test, so that suites running in parallel never share a file.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "synth/media_probe.h"

namespace vellara::synth::testing {

inline std::string freshTestDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "_" + info->name();
  for (char& c : name)
    if (c == '/') c = '_';
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "vellara_synth" / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

// Registered once per test program that includes this header.
class QuietLibav : public ::testing::Environment {
 public:
  void SetUp() override { quietLibavLog(); }
};
inline ::testing::Environment* const kQuietLibav = ::testing::AddGlobalTestEnvironment(new QuietLibav);

}  // namespace vellara::synth::testing
