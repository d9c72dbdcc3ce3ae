// How the CPU road shares the cores it may run on between the encoder and the CPU renderer;
// every input's reader has a thread of its own besides.
#pragma once

#include <cstdint>

namespace vellara::host {

struct ThreadSplit {
    int32_t render = 1;
    int32_t encode = 1;
};

// The cores this process may run on (its CPU affinity, so that `taskset` is honoured), at
// least 1.
int32_t usableCores();

// The split for `cores` cores.
ThreadSplit splitThreads(int32_t cores);

}  // namespace vellara::host
