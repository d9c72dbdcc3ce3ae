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
    // Rendering and encoding cost about the same per frame on this rig, and each scales with
    // its threads, so both get every core and share them as their bursts come: on 15 cores,
    // fewer encoder threads (10, 8, 6) were as fast or slower (by 0-20 %) and saved only
    // memory (1.7, 1.6, 1.45 GB against 2.1 GB, all well under the codec floor's). Each
    // reader decodes on half the cores, up to 4: its frame threads beyond that add latency.
    return {std::clamp(cores / 2, 1, 4), cores, cores};
}

}  // namespace vellara::host
