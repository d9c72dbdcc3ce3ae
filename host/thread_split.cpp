// The thread split, measured on the pipeline benchmark's rig (bench/pipeline_bench.sh).
#include "host/thread_split.h"

#include <sched.h>

#include <algorithm>

namespace vellara::host {

int32_t usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}

ThreadSplit splitThreads(int32_t cores) {
    cores = std::max(1, cores);
    // The encoder is the slowest stage by far, so it gets every core; the renderer's bursts
    // are short and fill the gaps the encoder's threads leave while they wait on each other.
    return {std::clamp(cores / 2, 1, 4), cores, cores};
}

}  // namespace vellara::host
