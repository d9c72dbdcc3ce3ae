// `vellara farm`: plans a stitch once, runs its segments side by side (processes of this
// machine, or an array job on a Slurm cluster), follows them, runs failed ones again, and
// joins them into the one result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/requests.h"

namespace vellara::host {

enum class Scheduler { Local, Slurm };

struct FarmRequest {
    StitchRequest stitch;  // the whole job, checked
    Scheduler scheduler = Scheduler::Local;
    int32_t segments = 1;
    int32_t jobs = 1;     // local: segments run at once
    int32_t retries = 1;  // how often a failed segment runs again
    bool dryRun = false;
    std::string jobFolder;  // "" for OUTPUT.job next to the output
    std::string program;    // "" for this program
    std::vector<std::string> sbatchOptions;  // given to every sbatch
    double pollSeconds = 2;  // Slurm: how often the queue is read
};

int runFarm(const FarmRequest& request);

}  // namespace vellara::host
