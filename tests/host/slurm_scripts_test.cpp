// The job scripts and command lines the farm hands Slurm: run here by a POSIX shell with a
// stand-in program, as a node would run them, and the scheduler's answers read back.
#include "host/farm/slurm_scripts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vellara::host {
namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(SlurmScripts, ShellQuotingKeepsEveryWord) {
    struct Case { const char* text; const char* quoted; };
    constexpr Case kCases[] = {
        {"plain/path-1.mp4", "plain/path-1.mp4"}, {"two words", "'two words'"}, {"", "''"},
        {"it's", "'it'\\''s'"}, {"$HOME", "'$HOME'"}, {"a;rm -rf", "'a;rm -rf'"},
    };
    for (const Case& c : kCases) EXPECT_EQ(shellQuote(c.text), c.quoted) << c.text;
}

class ScriptRun : public ::testing::Test {
protected:
    void SetUp() override {
        // A folder with a space and a quote, as a user's shared folder may have.
        root_ = ::testing::TempDir() + "/slurm scripts 'test' " + std::to_string(::getpid());
        files_.folder = root_ + "/job";
        files_.output = root_ + "/pano.mkv";
        files_.segments = 7;
        files_.program = root_ + "/fake vellara";
        files_.stitchArguments = {"--project", root_ + "/rig.pto", "--size", "960x480", root_ + "/cam 0.mp4"};
        ASSERT_EQ(std::system(("mkdir -p " + shellQuote(statusFolderOf(files_))).c_str()), 0);
        // The stand-in writes its arguments one a line and ends with the code in FAKE_CODE.
        std::ofstream fake(files_.program);
        fake << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " << shellQuote(root_ + "/args")
             << "\nexit \"${FAKE_CODE:-0}\"\n";
        fake.close();
        ::chmod(files_.program.c_str(), 0755);
    }
    void TearDown() override { std::system(("rm -rf " + shellQuote(root_)).c_str()); }

    int runScript(const std::string& text, const std::string& env) {
        const std::string path = root_ + "/script.sh";
        std::ofstream(path) << text;
        return WEXITSTATUS(std::system((env + " /bin/sh " + shellQuote(path)).c_str()));
    }

    std::string root_;
    FarmFiles files_;
};

TEST_F(ScriptRun, TheSegmentScriptRunsItsArrayTasksSegment) {
    EXPECT_EQ(runScript(segmentScript(files_), "SLURM_ARRAY_TASK_ID=3 FAKE_CODE=0"), 0);
    std::string expected;
    for (const std::string& a : segmentCommand(files_, 3))
        if (a != files_.program) expected += a + "\n";
    EXPECT_EQ(slurp(root_ + "/args"), expected);
    EXPECT_EQ(slurp(statusFileOf(files_, 3)), "0\n");
    // A failure is passed on and recorded.
    EXPECT_EQ(runScript(segmentScript(files_), "SLURM_ARRAY_TASK_ID=6 FAKE_CODE=3"), 3);
    EXPECT_EQ(slurp(statusFileOf(files_, 6)), "3\n");
    // Outside an array job it refuses to run anything.
    std::remove((root_ + "/args").c_str());
    EXPECT_NE(runScript(segmentScript(files_), "unset SLURM_ARRAY_TASK_ID;"), 0);
    EXPECT_EQ(slurp(root_ + "/args"), "");
}

TEST_F(ScriptRun, TheJoinScriptRecordsItsExitCode) {
    EXPECT_EQ(runScript(joinScript(files_), "FAKE_CODE=1"), 1);
    // The job file comes after "--", so that no name of a folder can read as an option.
    EXPECT_EQ(slurp(root_ + "/args"), "join\n--\n" + files_.folder + "/job.json\n");
    EXPECT_EQ(slurp(statusFileOf(files_, -1)), "1\n");
}

// Names as users and attackers write them, in every place a name reaches a script: the job
// folder, the program, the output and the inputs. A node runs the scripts with /bin/sh: it must
// run the program with exactly the planned words and nothing else.
TEST_F(ScriptRun, NoNameRunsAnythingButTheProgram) {
    const std::string kNames[] = {
        "sp ace", "it's \"quoted\"", "$(touch PWNED)", "`touch PWNED`", "a;touch PWNED;b", "x && touch PWNED",
        "--output=x.mp4", "камера ü", "*", "o3\ntouch PWNED\n", "back\\slash\\n", "$HOME ${IFS}",
    };
    const FarmFiles plain = files_;
    for (const std::string& name : kNames) {
        SCOPED_TRACE(name);
        files_ = plain;
        files_.folder = root_ + "/" + name + "/job";
        files_.output = root_ + "/" + name + ".mp4";
        files_.program = root_ + "/" + name + "/vellara";
        files_.stitchArguments = {"--project", root_ + "/" + name + ".pto", "--", name, root_ + "/" + name};
        ASSERT_EQ(std::system(("mkdir -p " + shellQuote(statusFolderOf(files_))).c_str()), 0);
        ASSERT_EQ(std::system(("cp " + shellQuote(plain.program) + " " + shellQuote(files_.program)).c_str()), 0);
        const std::string inRoot = "cd " + shellQuote(root_) + " && ";
        EXPECT_EQ(runScript(segmentScript(files_), inRoot + "SLURM_ARRAY_TASK_ID=1"), 0);
        std::string expected;
        for (const std::string& a : segmentCommand(files_, 1))
            if (a != files_.program) expected += a + "\n";
        EXPECT_EQ(slurp(root_ + "/args"), expected);
        EXPECT_EQ(slurp(statusFileOf(files_, 1)), "0\n");
        EXPECT_EQ(runScript(joinScript(files_), inRoot + "FAKE_CODE=0"), 0);
        EXPECT_EQ(slurp(root_ + "/args"), "join\n--\n" + jobFileOf(files_) + "\n");
        EXPECT_NE(::access((root_ + "/PWNED").c_str(), F_OK), 0);
        EXPECT_NE(::access("PWNED", F_OK), 0);
        // The comments show a name on their own line, whatever it holds.
        for (const std::string& script : {segmentScript(files_), joinScript(files_)}) {
            std::istringstream lines(script);
            std::string line;
            int commands = 0;
            while (std::getline(lines, line))
                if (!line.empty() && line[0] != '#' && line.find("vellara") != std::string::npos) ++commands;
            EXPECT_EQ(commands, 1) << script;
        }
    }
}

// The inputs come after "--" in every command a segment runs, whatever their names.
TEST(SlurmScripts, InputsNamedLikeOptionsStayInputs) {
    FarmFiles f;
    f.folder = "/shared/job";
    f.output = "/shared/pano.mp4";
    f.program = "/opt/vellara";
    f.segments = 4;
    f.stitchArguments = {"--project", "/shared/rig.pto", "--", "--output=x.mp4", "-v"};
    const std::vector<std::string> expected{"/opt/vellara", "stitch", "--segment", "2/4", "--job",
                                            "/shared/job/job.json", "--output", "/shared/job/segment-0002.mp4",
                                            "--project", "/shared/rig.pto", "--", "--output=x.mp4", "-v"};
    EXPECT_EQ(segmentCommand(f, 2), expected);
    EXPECT_EQ(joinCommand(f), (std::vector<std::string>{"/opt/vellara", "join", "--", "/shared/job/job.json"}));
}

TEST(SlurmScripts, TheJoinIsCancelledWhenItsSegmentsFail) {
    FarmFiles f;
    f.folder = "/shared/job";
    f.output = "/shared/pano.mp4";
    const auto join = sbatchJoin(f, afterOk({"12_0", "12_3", "15"}), {"--partition=video"});
    const std::vector<std::string> expected{"sbatch", "--parsable", "--job-name=vellara-join",
                                            "--output=/shared/job/logs/join.log", "--open-mode=append",
                                            "--dependency=afterok:12_0:12_3:15", "--kill-on-invalid-dep=yes",
                                            "--partition=video", "/shared/job/scripts/join.sh"};
    EXPECT_EQ(join, expected);
    // No dependency left: no dependency options.
    for (const std::string& a : sbatchJoin(f, afterOk({}), {})) EXPECT_EQ(a.find("--dependency"), std::string::npos);
    const auto segments = sbatchSegments(f, "0-6", {});
    EXPECT_EQ(segments[2], "--array=0-6");
    // The log of each task is where the farm looks for it.
    EXPECT_EQ(segments[4], "--output=/shared/job/logs/segment-%4a.log");
    EXPECT_EQ(logFileOf(f, 3), "/shared/job/logs/segment-0003.log");
}

TEST(SlurmScripts, SchedulerAnswersAreRead) {
    EXPECT_EQ(parseSbatchId("1234\n"), "1234");
    EXPECT_EQ(parseSbatchId("1234;bigcluster\n"), "1234");
    EXPECT_FALSE(parseSbatchId("sbatch: error: invalid partition\n"));
    EXPECT_FALSE(parseSbatchId(""));
    const auto queue = parseSqueue("12_0 RUNNING None\n12_1 PENDING launch failed requeued held\n"
                                   "15 PENDING Dependency\n16 PENDING\n");
    ASSERT_EQ(queue.size(), 4u);
    EXPECT_EQ(queue.at("12_0").state, "RUNNING");
    EXPECT_EQ(queue.at("12_1").reason, "launch failed requeued held");
    EXPECT_EQ(queue.at("15").reason, "Dependency");
    EXPECT_EQ(queue.at("16").reason, "");
    EXPECT_TRUE(parseSqueue("").empty());
    // A task the cluster failed to start waits for ever; one waiting for its turn does not.
    EXPECT_TRUE(heldByTheCluster(queue.at("12_1")));
    EXPECT_FALSE(heldByTheCluster(queue.at("15")));
    EXPECT_FALSE(heldByTheCluster(queue.at("12_0")));
}

}  // namespace
}  // namespace vellara::host
