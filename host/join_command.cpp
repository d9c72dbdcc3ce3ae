// The join command: the job file, the join, and its summary line.
#include "host/join_command.h"

#include <cstdio>
#include <filesystem>

#include "host/console.h"
#include "host/segment_join.h"
#include "host/segments.h"

namespace vellara::host {

// The error_code overload keeps a missing or unreadable path from throwing: it counts as no
// directory, the argument comes back unchanged, and readJobFile is left to report it. A folder
// /work/a gives /work/a/job.json.
std::string jobFilePath(const std::string& job) {
    std::error_code ec;
    if (std::filesystem::is_directory(job, ec)) return (std::filesystem::path(job) / "job.json").string();
    return job;
}

int runJoin(const std::string& job) {
    const std::string path = jobFilePath(job);
    JobPlan plan;
    if (auto e = readJobFile(path, plan); !e.empty()) return fail(e);
    // A bare job.json has an empty parent path, which the calls below replace by "." so that the
    // folder handed on is never empty.
    const std::string folder = std::filesystem::path(path).parent_path().string();
    // Each segment checked as the join checks it, and against the job's plan.
    for (int32_t k = 0; k < plan.segments; ++k)
        if (auto e = segmentProblem(plan, folder.empty() ? "." : folder, k); !e.empty())
            return fail("cannot join the job " + path + ": " + e);
    // Reached only when every segment from 0 to segments - 1 has passed; the first problem ends
    // the command before anything is joined.
    JoinResult result;
    if (auto e = joinSegments(joinRequestFor(plan, folder.empty() ? "." : folder), result); !e.empty())
        return fail("cannot join the job " + path + ": " + e);
    char line[512];
    // snprintf cuts the line at 511 characters, so a very long output path shortens the summary
    // instead of overrunning the buffer. Megabytes are decimal: 2500000 bytes print as 2.5 MB.
    std::snprintf(line, sizeof line, "joined %d segments (%lld frames%s) into %s in %.2f s (%.1f MB)",
                  plan.segments, static_cast<long long>(result.frames), result.sound ? ", with sound" : "",
                  plan.output.c_str(), result.seconds, result.bytes / 1e6);
    say(line);
    return kExitOk;
}

}  // namespace vellara::host
