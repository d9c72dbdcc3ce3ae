// Other programs run by the farm: segments as processes of this machine, and the
// scheduler's commands with what they print.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vellara::host {

// This program's own file, for running its commands as other processes.
std::string ownProgramPath();

// Starts argv[0] (looked up on the PATH) with standard output and error appended to
// `logPath` and no standard input. The process id, or -1 (errno says why).
pid_t startProcess(const std::vector<std::string>& argv, const std::string& logPath);

// The exit code once the process has ended (128 + the signal that ended it), else nothing.
std::optional<int> processEnded(pid_t pid);
// Waits for the process to end; its exit code.
int waitProcess(pid_t pid);

struct CommandOutput {
    int exitCode = -1;  // -1: the command could not be started
    std::string out;
    std::string err;
};
// Runs a command to its end and collects what it printed.
CommandOutput runCommand(const std::vector<std::string>& argv);

// Whether `name` is a program on the PATH.
bool onPath(const std::string& name);

}  // namespace vellara::host
