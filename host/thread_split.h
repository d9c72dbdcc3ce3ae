// How the CPU road shares the cores it may run on between the inputs' decoders, the CPU
// renderer and the encoder; every input's reader has a thread of its own besides.
#pragma once

#include <cstdint>

namespace vellara::host {

struct ThreadSplit {
    int32_t decode = 1;  // decoder threads of each input's reader
    int32_t render = 1;  // the CPU renderer's workers
    int32_t encode = 1;  // the encoder's threads
};

// The cores this process may run on (its CPU affinity, so that `taskset` is honoured), at
// least 1.
int32_t usableCores();

// The split for `cores` cores.
ThreadSplit splitThreads(int32_t cores);

}  // namespace vellara::host
