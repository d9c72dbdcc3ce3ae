// How the program talks to its user: results on standard output, errors and warnings on
// standard error, each prefixed so that they stand out in a log; and its exit codes.
#pragma once

#include <cstdio>
#include <string>

namespace vellara::host {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;      // the work could not be done (input, project, output)
constexpr int kExitUsage = 2;        // the command line is wrong
constexpr int kExitInterrupted = 130;  // Ctrl-C: the output was finished with the frames so far

inline int fail(const std::string& text, int code = kExitFailure) {
    std::fprintf(stderr, "vellara: error: %s\n", text.c_str());
    return code;
}

inline void warn(const std::string& text) {
    std::fprintf(stderr, "vellara: warning: %s\n", text.c_str());
}

// Worth knowing, but nothing is wrong.
inline void note(const std::string& text) {
    std::fprintf(stderr, "vellara: note: %s\n", text.c_str());
}

inline void say(const std::string& text) {
    std::fprintf(stdout, "%s\n", text.c_str());
    std::fflush(stdout);
}

}  // namespace vellara::host
