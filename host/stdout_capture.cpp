// Standard output into a temporary file for the length of one call.
#include "host/stdout_capture.h"

#include <unistd.h>

#include <cstdio>
#include <memory>

namespace vellara::host {

namespace {
// Redirects descriptor 1 to a temporary file around one call, then restores it and reads the file
// back; FileClose closes that file on return.
struct FileClose {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
}  // namespace

std::string captureStandardOutput(const std::function<void()>& call) {
    // Text buffered before the call must reach the real output, or it would land in the capture.
    std::fflush(stdout);
    std::unique_ptr<std::FILE, FileClose> file(std::tmpfile());
    const int saved = file ? dup(STDOUT_FILENO) : -1;
    if (saved < 0) {
        call();
        return {};
    }
    dup2(fileno(file.get()), STDOUT_FILENO);
    call();
    // The call's own buffered text must reach the file before the descriptor is switched back.
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);

    std::string text;
    const int fd = fileno(file.get());
    char buf[4096];
    ssize_t n = 0;
    for (off_t at = 0; (n = pread(fd, buf, sizeof buf, at)) > 0; at += n)
        text.append(buf, static_cast<size_t>(n));
    return text;
}

}  // namespace vellara::host
