// A cap on the size of the files the process writes: a disk that fills up while writing.
#pragma once

#include <csignal>

#include <signal.h>
#include <sys/resource.h>

namespace vellara::encode::testing {

// Caps the size of every file the process writes, for as long as it lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        std::signal(SIGXFSZ, SIG_IGN);  // a write past the cap fails instead of killing us
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit capped = saved_;
        capped.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &capped);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

private:
    rlimit saved_{};
};

}  // namespace vellara::encode::testing
