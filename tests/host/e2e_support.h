// End-to-end test support: runs the vellara program as a user would, writes small camera
// rigs whose frames show their own index where the panorama keeps it, and reads that index
// back out of a stitched panorama.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "synth/fisheye_rig.h"

namespace vellara::testing {

struct ProgramRun {
    int exitCode = -1;
    std::string out;  // standard output
    std::string err;  // standard error
    bool timedOut = false;  // it had to be killed: it did not end within its time (kHung)
};

// What the program runs under besides its arguments.
struct RunSetting {
    std::vector<std::pair<std::string, std::string>> environment;  // set on top of the test's
    // The largest file it may write, in bytes (a full disk: writes beyond fail with EFBIG
    // instead of the signal); 0 for no limit.
    long long fileSizeLimit = 0;
    // The most memory it may map, in bytes (allocations beyond fail); 0 for no limit.
    long long memoryLimit = 0;
};

// The environment that preloads the read-fault shim (tests/support/io_fault_shim.c) for
// `path`, with its settings (VELLARA_FAULT_EIO_AFTER and the like), on top of `more`. A
// sanitizer runtime must not refuse to start because the shim was loaded before it.
std::vector<std::pair<std::string, std::string>> readFaultsOn(
    const std::string& path, std::vector<std::pair<std::string, std::string>> more);

// The whole file's bytes; empty when it cannot be read.
std::string slurp(const std::filesystem::path& p);

// The vellara program's file (build/vellara).
std::string vellaraProgram();

// How long any run may take before it counts as hung and is killed.
constexpr std::chrono::seconds kRunTimeLimit{240};
// The exit code of a run that did not end in its time and was killed.
inline constexpr int kHung = -2;

// Runs build/vellara with `args` (no shell), waiting for it to end (at most kRunTimeLimit).
ProgramRun runVellara(const std::vector<std::string>& args, const RunSetting& setting = {});

// runVellara with a time limit: a run still going after `seconds` is killed and gives kHung.
ProgramRun runVellaraWithin(const std::vector<std::string>& args, int seconds);

// Starts it without waiting; standard output and error go to files in testFolder().
// finishVellara waits for the process, at most `limit` (then kills it), and collects what it
// said.
int startVellara(const std::vector<std::string>& args, const RunSetting& setting = {});
ProgramRun finishVellara(int pid, std::chrono::seconds limit = kRunTimeLimit);
// What the running program has written to standard error so far.
std::string errorSoFar();

// The running test's own folder, TempDir()/<suite>.<test>.<process id>, emptied on its
// first use. Fixtures remove it when their test passed; a failed test's files stay to be seen.
std::filesystem::path testFolder();

// Writes the rig's project and videos into `dir` (created if missing). Empty on success.
std::string writeRig(const std::filesystem::path& dir, const synth::FisheyeRig& rig,
                     synth::RigFiles& files);

// The index that camera i's panel shows in an upright equirectangular panorama (luma
// plane, row 0 the zenith), or -1 when no valid code is seen.
int readCameraIndex(const synth::FisheyeRig& rig, int camera, const uint8_t* luma, int width,
                    int height);

// Seconds each camera must skip after its frame 0 so that all start together (the latest first
// picture minus its own, each at its recording start plus its picture's file time).
std::vector<double> plantedShifts(const synth::FisheyeRig& rig);

// Which pixels of a W x H output the logo grid leaves alone (one grid over the whole
// output, the mono layout), with a margin of `margin` pixels around every logo.
std::vector<bool> outsideLogoGrid(int width, int height, int margin);

}  // namespace vellara::testing
