// Program runs, code rigs and the inverse camera model that finds a camera's code in the
// panorama.
#include "tests/host/e2e_support.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <thread>
#include <fstream>
#include <sstream>

#include "synth/frame_index_code.h"
#include "synth/media_writer.h"

#ifndef VELLARA_PROGRAM_PATH
#error "VELLARA_PROGRAM_PATH must name the vellara program"
#endif

extern "C" {
#include <libavutil/log.h>
}

namespace vellara::testing {
namespace {

// The synthetic media's encoders report statistics on every file; the tests' logs need
// only FFmpeg's errors.
const bool kQuietLibav = [] {
    av_log_set_level(AV_LOG_ERROR);
    return true;
}();

}  // namespace

std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string vellaraProgram() { return VELLARA_PROGRAM_PATH; }

int startVellara(const std::vector<std::string>& args, const RunSetting& setting) {
    const auto dir = testFolder();
    const auto outPath = dir / "stdout.txt", errPath = dir / "stderr.txt";
    // What an earlier run said must not be taken for this one's words.
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    std::vector<std::string> argv{VELLARA_PROGRAM_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        for (const auto& [name, value] : setting.environment) setenv(name.c_str(), value.c_str(), 1);
        if (setting.fileSizeLimit > 0) {
            const rlimit limit{static_cast<rlim_t>(setting.fileSizeLimit),
                               static_cast<rlim_t>(setting.fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
            signal(SIGXFSZ, SIG_IGN);  // kept across exec: a write past the limit just fails
        }
        if (setting.memoryLimit > 0) {
            const rlimit limit{static_cast<rlim_t>(setting.memoryLimit),
                               static_cast<rlim_t>(setting.memoryLimit)};
            setrlimit(RLIMIT_AS, &limit);
        }
        execv(cargv[0], cargv.data());
        _exit(127);
    }
    return pid;
}

ProgramRun finishVellara(int pid, std::chrono::seconds limit) {
    ProgramRun run;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (pid_t done = 0; pid > 0 && done == 0;) {
        done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        } else if (done == 0 && std::chrono::steady_clock::now() > deadline) {
            // A hang is a failure of its own: no exit code a test expects is kHung.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            run.timedOut = true;
            run.exitCode = kHung;
            break;
        } else if (done == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    const auto dir = testFolder();
    run.out = slurp(dir / "stdout.txt");
    run.err = slurp(dir / "stderr.txt");
    return run;
}

std::vector<std::pair<std::string, std::string>> readFaultsOn(
    const std::string& path, std::vector<std::pair<std::string, std::string>> more) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string options = asan && *asan ? std::string(asan) + ":" : "";
    more.push_back({"LD_PRELOAD", VELLARA_IO_FAULT_SHIM});
    more.push_back({"VELLARA_FAULT_PATH", path});
    more.push_back({"ASAN_OPTIONS", options + "verify_asan_link_order=0"});
    return more;
}

std::string errorSoFar() { return slurp(testFolder() / "stderr.txt"); }

ProgramRun runVellara(const std::vector<std::string>& args, const RunSetting& setting) {
    return finishVellara(startVellara(args, setting));
}

ProgramRun runVellaraWithin(const std::vector<std::string>& args, int seconds) {
    return finishVellara(startVellara(args), std::chrono::seconds(seconds));
}

std::filesystem::path testFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    std::replace(name.begin(), name.end(), '/', '_');
    // The process id keeps apart two builds' runs of the same test on one machine.
    name += "." + std::to_string(getpid());
    const auto dir = std::filesystem::path(::testing::TempDir()) / name;
    // Emptied on the test's first use, so that nothing of an earlier run is taken for its own.
    static std::string emptiedFor;
    if (emptiedFor != name) {
        std::filesystem::remove_all(dir);
        emptiedFor = name;
    }
    std::filesystem::create_directories(dir);
    return dir;
}

std::string writeRig(const std::filesystem::path& dir, const synth::FisheyeRig& rig,
                     synth::RigFiles& files) {
    std::filesystem::create_directories(dir);
    synth::Status status = synth::writeFisheyeRig(rig, dir.string(), files);
    return status.ok() ? std::string() : status.error();
}

int readCameraIndex(const synth::FisheyeRig& rig, int camera, const uint8_t* luma, int width,
                    int height) {
    return synth::readPanelInEquirect(luma, width, width, height, synth::rigPanel(rig, camera));
}

std::vector<double> plantedShifts(const synth::FisheyeRig& rig) {
    std::vector<double> shifts(rig.cameras, 0.0);
    if (rig.soundStarts.empty()) return shifts;
    // Each camera's frame 0 was taken its picture's file time after its recording began.
    std::vector<int64_t> pictures;
    for (int i = 0; i < rig.cameras; ++i) {
        const double p = static_cast<size_t>(i) < rig.pictureStarts.size() ? rig.pictureStarts[i] : 0.0;
        pictures.push_back(rig.soundStarts[i] + std::llround(p * 8000.0));
    }
    const int64_t latest = *std::max_element(pictures.begin(), pictures.end());
    for (int i = 0; i < rig.cameras; ++i)
        shifts[i] = static_cast<double>(latest - pictures[i]) / 8000.0;
    return shifts;
}

std::vector<bool> outsideLogoGrid(int width, int height, int margin) {
    // The engine tiles 6 x 4 logos at fixed places in normalised device coordinates, each
    // 0.04 of the height high (half size) and as wide as the logo's 2182:562 aspect asks.
    std::vector<bool> mask(static_cast<size_t>(width) * height, true);
    const double halfH = 0.04 * height / 2.0;
    const double halfW = 0.04 * height * 2182.0 / 562.0 / 2.0;
    for (int i = 1; i <= 6; ++i)
        for (int j = 0; j < 4; ++j) {
            const double cx = (i * 0.33 - 1.13 + 1.0) / 2.0 * width;
            const double cy = (j * 0.5 - 0.75 + 1.0) / 2.0 * height;
            const int x0 = std::max(0, static_cast<int>(cx - halfW) - margin);
            const int x1 = std::min(width, static_cast<int>(cx + halfW) + margin + 1);
            const int y0 = std::max(0, static_cast<int>(cy - halfH) - margin);
            const int y1 = std::min(height, static_cast<int>(cy + halfH) + margin + 1);
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) mask[static_cast<size_t>(y) * width + x] = false;
        }
    return mask;
}

}  // namespace vellara::testing
