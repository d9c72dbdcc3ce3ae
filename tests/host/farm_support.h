// Checks shared by the farm's end-to-end tests, locally and on a private Slurm cluster: a
// rig stitched once as a whole, and a joined job held against it frame by frame, stamp by
// stamp, in its sound and its metadata.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "synth/fisheye_rig.h"
#include "tests/host/e2e_support.h"

namespace vellara::testing {

// The smallest PSNR (luma, dB) a joined frame may have against the single run's. The
// pictures differ only where the encoder starts a segment afresh (a key frame and an empty
// buffer model at each join); this rig's frames measure about 50 dB.
constexpr double kJoinedFramePsnr = 40.0;

class FarmRig : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // How long the rig's videos are.
    virtual double rigSeconds() const { return 1.5; }

    // Stitch options (before the inputs) of the job every case shares.
    std::vector<std::string> jobOptions(const std::string& output) const;
    std::vector<std::string> withInputs(std::vector<std::string> args) const;
    // vellara farm on the job with the scheduler's own options first.
    ProgramRun farm(const std::string& output, int segments, const std::vector<std::string>& scheduler,
                    const std::vector<std::string>& extra = {});
    // The single run of the job, written once per test.
    std::string singleRun();

    // Every frame of `joined` shows each input's expected frame, with the single run's
    // stamps, frames within kJoinedFramePsnr, sound and spherical metadata.
    void expectSameAsSingleRun(const std::string& joined);

    // A stand-in for the program that fails segment `segment`: once (leaving a mark in the
    // test folder) or every time; any other command runs the real program.
    std::string flakyProgram(int segment, bool always);

    // Copies the rig's project and inputs into a folder whose names hold spaces, quotes,
    // command substitutions, backticks, globs, another alphabet and inputs named like options,
    // makes them the job's, and gives an output of such a name.
    std::string useOddNames();
    // No command hidden in those names ran: none made its file.
    void expectNothingRanFromTheNames() const;

    std::filesystem::path dir_;
    synth::FisheyeRig rig_;
    synth::RigFiles files_;
    std::string single_;
};

}  // namespace vellara::testing
