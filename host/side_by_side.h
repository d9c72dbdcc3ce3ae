// Work on every input at once: each input's first pictures wait on that input's decoder
// alone, so the inputs are opened and positioned side by side rather than one after another.
#pragma once

#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace vellara::host {

// Runs job(i) for every i in [0, count), each on a thread of its own, and returns when all
// are done; the jobs that get no thread (when none can be started) run on the caller's. A job
// must not throw.
template <class Job>
void sideBySide(std::size_t count, const Job& job) {
    std::vector<std::thread> threads;
    std::size_t started = 0;
    if (count > 1) {
        try {
            threads.reserve(count - 1);
            for (; started + 1 < count; ++started) threads.emplace_back([&job, started] { job(started + 1); });
        } catch (const std::exception&) {
        }
    }
    if (count > 0) job(0);
    for (std::size_t i = started + 1; i < count; ++i) job(i);
    for (std::thread& t : threads) t.join();
}

}  // namespace vellara::host
