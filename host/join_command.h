// `vellara join JOB`: checks the segments of a planned job and joins them into its result.
#pragma once

#include <string>

namespace vellara::host {

// The job file of `job`: the file itself, or job.json in the job's folder.
std::string jobFilePath(const std::string& job);

// Returns the program's exit code and prints what went wrong.
int runJoin(const std::string& job);

}  // namespace vellara::host
