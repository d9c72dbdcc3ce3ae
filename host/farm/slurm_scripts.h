// What the farm hands a Slurm cluster: the job scripts of the segments (one array job) and
// of the join, the sbatch command lines that submit them, and the reading of sbatch's and
// squeue's answers. Pure text, so that --dry-run prints exactly what would be submitted.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellara::host {

// `text` as one word for a POSIX shell.
std::string shellQuote(std::string_view text);
// A command line for a POSIX shell, every word quoted where it needs to be.
std::string shellWords(const std::vector<std::string>& argv);

// One job's files: the job folder on the shared file system and what runs there.
struct FarmFiles {
    std::string folder;   // absolute
    std::string program;  // the vellara program as the nodes run it
    std::string output;   // the joined file (its extension names the segments' container)
    int32_t segments = 1;
    std::vector<std::string> stitchArguments;  // a segment's stitch options and inputs
};

std::string jobFileOf(const FarmFiles& files);
std::string statusFolderOf(const FarmFiles& files);
std::string logFolderOf(const FarmFiles& files);
std::string scriptFolderOf(const FarmFiles& files);
// Where a finished segment (or the join: index -1) leaves its exit code.
std::string statusFileOf(const FarmFiles& files, int32_t segment);
std::string logFileOf(const FarmFiles& files, int32_t segment);

// The command line of segment k, for running it directly.
std::vector<std::string> segmentCommand(const FarmFiles& files, int32_t segment);
std::vector<std::string> joinCommand(const FarmFiles& files);

// The job scripts. The segment script runs the segment of $SLURM_ARRAY_TASK_ID; both leave
// their exit code in the status folder, since a finished job soon leaves the scheduler's
// memory.
std::string segmentScript(const FarmFiles& files);
std::string joinScript(const FarmFiles& files);

// sbatch command lines: the segments `indices` ("0-6", or "3" for a retry) as an array job;
// the join after `dependency` ("afterok:...", or "" for none), cancelled by the cluster
// when that can no longer be met. `extra` goes to every submission (partition, account).
std::vector<std::string> sbatchSegments(const FarmFiles& files, const std::string& indices,
                                        const std::vector<std::string>& extra);
std::vector<std::string> sbatchJoin(const FarmFiles& files, const std::string& dependency,
                                    const std::vector<std::string>& extra);

// "afterok:12_0:12_3:15" for the given job ids; "" for none.
std::string afterOk(const std::vector<std::string>& jobs);

// The job id in `sbatch --parsable`'s answer ("123" or "123;cluster"), or nothing.
std::optional<std::string> parseSbatchId(std::string_view answer);

// One job as squeue lists it.
struct QueuedJob {
    std::string state;   // PENDING, RUNNING, COMPLETING, ...
    std::string reason;  // why it waits ("Dependency", "launch failed requeued held", ...)
};
// The squeue format parseSqueue reads.
constexpr const char* kSqueueFormat = "--format=%i %T %r";
// squeue --noheader --array with kSqueueFormat: job id (array tasks as "12_3") -> the job.
std::map<std::string, QueuedJob> parseSqueue(std::string_view answer);

// Whether a job waits for something that will never come without a person: the cluster
// could not start it and holds it.
bool heldByTheCluster(const QueuedJob& job);

}  // namespace vellara::host
