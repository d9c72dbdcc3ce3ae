// The join on a failing disk: a segment or the sound whose reads fail part-way fails the
// join with its name, where a storm of "try again" is ridden out; the earlier result stays.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/host/farm_support.h"

namespace vellara::testing {
namespace {

namespace fs = std::filesystem;
using Environment = std::vector<std::pair<std::string, std::string>>;

RunSetting faultsOn(const std::string& path, Environment settings) {
    RunSetting setting;
    setting.environment = readFaultsOn(path, std::move(settings));
    return setting;
}

class JoinOnAFailingDisk : public FarmRig {};

TEST_F(JoinOnAFailingDisk, AFileThatCannotBeReadOnFailsTheJoinByNameAndTryAgainDoesNot) {
    const std::string output = (dir_ / "kept.mp4").string();
    ProgramRun run = farm(output, 3, {"--scheduler", "local", "--jobs", "3"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const fs::path job = output + ".job";
    const std::string segment1 = (job / "segment-0001.mp4").string();
    const auto plan = nlohmann::json::parse(slurp(job / "job.json"));
    ASSERT_TRUE(plan["sound"].is_object()) << plan.dump();
    const std::string sound = plan["sound"]["path"].get<std::string>();
    const std::string joined = slurp(output);
    const auto half = [](const std::string& path) { return std::to_string(fs::file_size(path) / 2); };
    // Opening the sound reads its index and probes its first packets (about a third of this
    // small file): a failure at two thirds comes while its sound is read on.
    const auto twoThirds = [](const std::string& path) { return std::to_string(fs::file_size(path) * 2 / 3); };

    struct Case {
        const char* name;
        std::string file;
        Environment settings;
        std::string message;  // empty: the join succeeds
    };
    const std::vector<Case> kCases = {
        {"a segment fails half-way", segment1, {{"VELLARA_FAULT_EIO_AFTER", half(segment1)}},
         "segment 1 (" + segment1 + ") is damaged"},
        {"a segment ends half-way", segment1, {{"VELLARA_FAULT_END_AFTER", half(segment1)}},
         "segment 1 (" + segment1 + ")"},
        {"the sound fails two thirds in", sound, {{"VELLARA_FAULT_EIO_AFTER", twoThirds(sound)}},
         "the sound: cannot read the sound of " + sound},
        {"a storm of try-again half-way through a segment", segment1,
         {{"VELLARA_FAULT_AGAIN_AFTER", half(segment1)}, {"VELLARA_FAULT_AGAIN_COUNT", "40"}}, ""},
        {"a storm of try-again half-way through the sound", sound,
         {{"VELLARA_FAULT_AGAIN_AFTER", half(sound)}, {"VELLARA_FAULT_AGAIN_COUNT", "40"}}, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const ProgramRun join = runVellara({"join", job.string()}, faultsOn(c.file, c.settings));
        ASSERT_FALSE(join.timedOut);
        if (c.message.empty()) {
            EXPECT_EQ(join.exitCode, 0) << join.err;
        } else {
            EXPECT_EQ(join.exitCode, 1);
            EXPECT_NE(join.err.find(c.message), std::string::npos) << join.err;
        }
        // A failed join writes nothing over the result; one that rode the storm out wrote
        // the same file again.
        EXPECT_TRUE(slurp(output) == joined) << "the joined file changed";
        for (const auto& entry : fs::directory_iterator(dir_))
            EXPECT_EQ(entry.path().filename().string().find(".joining"), std::string::npos) << entry.path();
    }
}

}  // namespace
}  // namespace vellara::testing
