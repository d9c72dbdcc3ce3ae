// The farm: the job folder and its plan, then the segments through one of two schedulers
// (this machine's processes, or Slurm's sbatch and squeue), the follower that runs failed
// segments again, and the join.
#include "host/farm/farm_command.h"

#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "host/console.h"
#include "host/farm/farm_tracker.h"
#include "host/farm/processes.h"
#include "host/farm/slurm_scripts.h"
#include "host/interrupt.h"
#include "host/join_command.h"
#include "host/segment_join.h"
#include "host/segment_run.h"
#include "host/stitch_run.h"

namespace vellara::host {
namespace {

namespace fs = std::filesystem;

// Runs one stitch as several segments and joins them. runFarm makes the paths absolute, plans the
// whole job once, clears the job folder and writes the job file, then hands over to runLocal or
// runSlurm. Both keep the state of the segments in a FarmTracker, which decides whether a failed
// attempt is repeated or ends the job. Locally the exit codes come from child processes; under
// Slurm they come from status files in the job folder, with the queue showing what still waits or
// runs. Times are seconds on a steady clock, so only their differences mean anything.
double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The last error line a segment printed, for the message that names it.
std::string lastErrorIn(const std::string& log) {
    // A log that cannot be opened yields no lines, so the result is empty and the caller leaves
    // the detail out.
    std::ifstream in(log);
    std::string line, last;
    while (std::getline(in, line))
        if (line.find("error:") != std::string::npos) last = line;
    return last;
}

std::string segmentFailure(const FarmFiles& files, int32_t k, int32_t attempts) {
    std::string text = "segment " + std::to_string(k) + " failed " +
                       (attempts == 1 ? std::string("once") : std::to_string(attempts) + " times") +
                       ", so the job is given up and " + files.output + " is not written; its log is " +
                       logFileOf(files, k);
    const std::string last = lastErrorIn(logFileOf(files, k));
    if (!last.empty()) text += " (last error: " + last + ")";
    return text;
}

// One progress line, rewritten in place on a terminal; plain lines when it changes otherwise.
class FarmProgressLine {
public:
    FarmProgressLine() : terminal_(isatty(fileno(stderr)) == 1) {}
    void show(const std::string& text) {
        if (terminal_) {
            // The carriage return goes back to the start of the line and the escape sequence
            // erases what follows the new text, so a shorter text leaves no remains of a longer
            // one.
            std::fprintf(stderr, "\r%s\033[K", text.c_str());
        } else if (text != last_) {
            std::fprintf(stderr, "%s\n", text.c_str());
        }
        std::fflush(stderr);
        last_ = text;
    }
    // Has to come before any other message, which would otherwise land on the end of the progress
    // line. Forgetting the last text also makes the next show() print even if nothing has changed.
    void finish() {
        if (terminal_ && !last_.empty()) std::fprintf(stderr, "\n");
        last_.clear();
    }

private:
    bool terminal_;
    std::string last_;
};

// A line with the progress but without the time left, so that a log shows each change once.
std::string progressText(const FarmTracker& tracker, double t, bool withTimeLeft) {
    FarmProgress p = tracker.progress(t);
    if (!withTimeLeft) p.secondsLeft = -1;
    return formatFarmProgress(p);
}

// Clears what an earlier job in the same folder left, so that none of it is taken for this
// job's: segment files, exit codes, logs.
std::string prepareFolder(const FarmFiles& files) {
    std::error_code ec;
    for (const std::string& dir : {files.folder, statusFolderOf(files), logFolderOf(files), scriptFolderOf(files)}) {
        fs::create_directories(dir, ec);
        if (ec) return "cannot create the job folder " + dir + ": " + ec.message();
    }
    // A status file left from an earlier job would be read as the result of a segment or join of
    // this one.
    for (const std::string& dir : {statusFolderOf(files), logFolderOf(files)})
        for (const auto& entry : fs::directory_iterator(dir, ec)) fs::remove(entry.path(), ec);
    // Only names that begin with "segment-" go; other files directly in the job folder stay, which
    // matters when the user chose the folder.
    for (const auto& entry : fs::directory_iterator(files.folder, ec))
        if (entry.path().filename().string().rfind("segment-", 0) == 0) fs::remove(entry.path(), ec);
    return {};
}

// A job folder that already holds this plan's job: the segments that are missing, short,
// unreadable or of another plan, which alone run again. Any other exit codes and their logs go.
std::vector<int32_t> segmentsToRunAgain(const FarmFiles& files, const JobPlan& job) {
    std::vector<int32_t> again;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(statusFolderOf(files), ec)) fs::remove(entry.path(), ec);
    for (int32_t k = 0; k < files.segments; ++k) {
        if (segmentProblem(job, files.folder, k).empty()) continue;
        again.push_back(k);
        fs::remove(fs::path(files.folder) / segmentFileName(k, files.output), ec);
        fs::remove(logFileOf(files, k), ec);
    }
    return again;
}

std::string segmentList(const std::vector<int32_t>& segments) {
    std::string text;
    for (int32_t k : segments) text += (text.empty() ? "" : ", ") + std::to_string(k);
    return text;
}

// Gives nothing while the file is absent or does not yet start with a number, which callers take
// as "no result so far".
std::optional<int> readExitCode(const std::string& path) {
    std::ifstream in(path);
    int code = 0;
    if (!(in >> code)) return std::nullopt;
    return code;
}

// --- this machine ---------------------------------------------------------------------------

int runLocal(const FarmRequest& req, const FarmFiles& files, const std::vector<int32_t>& toRun) {
    if (req.dryRun) {
        for (int32_t k : toRun) say(shellWords(segmentCommand(files, k)));
        say(shellWords(joinCommand(files)));
        return kExitOk;
    }
    installInterruptHandler();
    FarmTracker tracker(files.segments, req.retries);
    std::deque<int32_t> waiting(toRun.begin(), toRun.end());
    // The segments kept from an earlier run count as done.
    for (int32_t k = 0; k < files.segments; ++k)
        if (std::find(toRun.begin(), toRun.end(), k) == toRun.end()) {
            tracker.started(k, now());
            tracker.finished(k, true, now());
        }
    std::map<pid_t, int32_t> running;
    FarmProgressLine line;
    auto stopAll = [&](int signal) {
        for (const auto& [pid, k] : running) ::kill(pid, signal);
        for (const auto& [pid, k] : running) waitProcess(pid);
        running.clear();
    };
    while (!tracker.allDone()) {
        if (interruptRequested()) {
            stopAll(SIGINT);
            line.finish();
            warn("interrupted: the segments were stopped, " + files.output + " is not written");
            return kExitInterrupted;
        }
        while (static_cast<int32_t>(running.size()) < req.jobs && !waiting.empty()) {
            const int32_t k = waiting.front();
            waiting.pop_front();
            const pid_t pid = startProcess(segmentCommand(files, k), logFileOf(files, k));
            if (pid < 0) {
                stopAll(SIGTERM);
                line.finish();
                return fail("cannot start " + files.program + " for segment " + std::to_string(k));
            }
            running[pid] = k;
            tracker.started(k, now());
        }
        for (auto it = running.begin(); it != running.end();) {
            const auto code = processEnded(it->first);
            if (!code) {
                ++it;
                continue;
            }
            const int32_t k = it->second;
            it = running.erase(it);
            if (tracker.finished(k, *code == 0, now())) {
                line.finish();
                warn("segment " + std::to_string(k) + " failed (exit code " + std::to_string(*code) +
                     "); running it again");
                waiting.push_back(k);
            }
        }
        if (const int32_t k = tracker.failedForGood(); k >= 0) {
            stopAll(SIGTERM);
            line.finish();
            return fail(segmentFailure(files, k, tracker.attempts(k)));
        }
        line.show(progressText(tracker, now(), true));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    line.show(progressText(tracker, now(), false));
    line.finish();
    return runJoin(jobFileOf(files));
}

// --- Slurm -------------------------------------------------------------------------------------

class SlurmFarm {
public:
    SlurmFarm(const FarmRequest& req, const FarmFiles& files, std::vector<int32_t> toRun)
        : req_(req), files_(files), tracker_(files.segments, req.retries),
          jobOf_(static_cast<size_t>(files.segments)), missingSince_(static_cast<size_t>(files.segments), -1),
          toRun_(std::move(toRun)) {}
    int run();

private:
    std::optional<std::string> submit(const std::vector<std::string>& argv, std::string& error);
    std::string outstandingDependency() const;
    int giveUp(int32_t k);
    bool followSegments(const std::map<std::string, QueuedJob>& queue, double t);
    void cancel(const std::vector<std::string>& ids);

    const FarmRequest& req_;
    const FarmFiles& files_;
    FarmTracker tracker_;
    std::vector<std::string> jobOf_;  // the scheduler's id of each segment's latest attempt
    std::vector<double> missingSince_;
    std::string joinJob_;
    double joinMissingSince_ = -1;
    bool joinWanted_ = false;  // a join is to be submitted once no segment is failing
    FarmProgressLine line_;
    std::vector<int32_t> toRun_;  // the segments to stitch; the others are whole from an earlier run
};

// Returns the job id, or nothing with the reason in error; error is left alone on success.
std::optional<std::string> SlurmFarm::submit(const std::vector<std::string>& argv, std::string& error) {
    const CommandOutput r = runCommand(argv);
    if (r.exitCode != 0) {
        // The error stream is preferred for the reason, with the normal output as a fallback when
        // it is empty.
        error = "sbatch refused the job: " + (r.err.empty() ? r.out : r.err);
        while (!error.empty() && error.back() == '\n') error.pop_back();
        return std::nullopt;
    }
    auto id = parseSbatchId(r.out);
    if (!id) error = "sbatch gave no job id: " + r.out;
    return id;
}

void SlurmFarm::cancel(const std::vector<std::string>& ids) {
    if (ids.empty()) return;
    std::vector<std::string> argv{"scancel"};
    argv.insert(argv.end(), ids.begin(), ids.end());
    // The outcome is not looked at: a job may have ended by itself in the meantime, and callers go
    // on either way.
    runCommand(argv);
}

// afterok on the attempts still to finish; segments already done are read from the folder.
std::string SlurmFarm::outstandingDependency() const {
    std::vector<std::string> ids;
    // With segment 0 done, 1 still on job 81 and 2 repeated as job 90, the join waits on 81_1 and
    // 90_2 only.
    for (int32_t k = 0; k < files_.segments; ++k)
        if (tracker_.state(k) != SegmentState::Done) ids.push_back(jobOf_[k]);
    return afterOk(ids);
}

// Takes back the segments that wait or run and the join as well, then reports segment k as the
// reason.
int SlurmFarm::giveUp(int32_t k) {
    std::vector<std::string> ids;
    for (int32_t j = 0; j < files_.segments; ++j)
        if (tracker_.state(j) == SegmentState::Running || tracker_.state(j) == SegmentState::Waiting)
            ids.push_back(jobOf_[j]);
    if (!joinJob_.empty()) ids.push_back(joinJob_);
    cancel(ids);
    line_.finish();
    return fail(segmentFailure(files_, k, tracker_.attempts(k)));
}

// Reads the segments' exit codes and the queue; resubmits failed attempts. False when a
// resubmission failed.
bool SlurmFarm::followSegments(const std::map<std::string, QueuedJob>& queue, double t) {
    for (int32_t k = 0; k < files_.segments; ++k) {
        const SegmentState s = tracker_.state(k);
        if (s == SegmentState::Done || s == SegmentState::Failed) continue;
        // The exit code is read before the queue is consulted, so a segment with a result counts
        // as ended even if the queue still lists it.
        std::optional<int> code = readExitCode(statusFileOf(files_, k));
        const auto queued = queue.find(jobOf_[k]);
        if (!code && queued == queue.end()) {
            // Gone from the queue without an exit code: the code may still be on its way
            // through the shared file system, so wait a little before calling it lost.
            if (missingSince_[k] < 0) missingSince_[k] = t;
            // Polling every 5 seconds gives a wait of 15 seconds; polling every 2 seconds gives
            // the minimum of 10.
            if (t - missingSince_[k] < std::max(10.0, 3 * req_.pollSeconds)) continue;
            // A negative code stands for an attempt without a result and counts as a failure
            // below.
            code = -1;
        }
        std::string how;
        // If there is still no code here, the segment was found in the queue, so the entry can be
        // read.
        if (!code && heldByTheCluster(queued->second)) {
            // It would wait for ever: taken back, and counted as a failed attempt.
            cancel({jobOf_[k]});
            how = " could not be started by the cluster (" + queued->second.reason + ")";
            code = -1;
        }
        if (!code) {
            missingSince_[k] = -1;
            // The start is recorded when the cluster is seen running the segment, so time spent
            // queued is not taken for work.
            if (queued->second.state == "RUNNING" && s == SegmentState::Waiting) tracker_.started(k, t);
            continue;
        }
        // Cleared so that the next attempt gets a full waiting time of its own.
        missingSince_[k] = -1;
        if (how.empty())
            how = *code < 0 ? " ended without a result" : " failed (exit code " + std::to_string(*code) + ")";
        std::error_code ec;
        // Must happen before the segment is submitted again, or the next poll would take the old
        // code for the result of the new attempt.
        fs::remove(statusFileOf(files_, k), ec);
        // False covers both a success and a failure with no attempts left; run() picks up the
        // latter through failedForGood().
        if (!tracker_.finished(k, *code == 0, t)) continue;
        line_.finish();
        warn("segment " + std::to_string(k) + how + "; running it again");
        std::string error;
        // The repeat is an array with a single index, so segment 3 under job 90 gets the id 90_3,
        // the same form as in the first submission.
        auto id = submit(sbatchSegments(files_, std::to_string(k), req_.sbatchOptions), error);
        if (!id) {
            fail(error);
            return false;
        }
        jobOf_[k] = *id + "_" + std::to_string(k);
        // The join waiting on the failed attempt can no longer start: the cluster cancels
        // it, and a new one waits on the new attempt.
        if (!joinJob_.empty()) cancel({joinJob_});
        joinJob_.clear();
        // Only noted here and submitted by run() after the whole pass, so several failures in one
        // pass share one new join.
        joinWanted_ = true;
    }
    return true;
}

int SlurmFarm::run() {
    for (const char* command : {"sbatch", "squeue", "scancel"})
        if (!onPath(command))
            return fail(std::string(command) + " is not on the PATH: --scheduler slurm runs on a machine where "
                        "Slurm's commands are (with SLURM_CONF set when the cluster needs it)");
    // Every segment whole from an earlier run: only the join is left, here.
    if (toRun_.empty()) return runJoin(jobFileOf(files_));
    std::string error;
    std::string indices;
    for (int32_t k : toRun_) indices += (indices.empty() ? "" : ",") + std::to_string(k);
    if (static_cast<int32_t>(toRun_.size()) == files_.segments) indices = "0-" + std::to_string(files_.segments - 1);
    auto array = submit(sbatchSegments(files_, indices, req_.sbatchOptions), error);
    if (!array) return fail(error);
    for (int32_t k = 0; k < files_.segments; ++k) {
        jobOf_[k] = *array + "_" + std::to_string(k);
        if (std::find(toRun_.begin(), toRun_.end(), k) == toRun_.end()) {
            tracker_.started(k, now());
            tracker_.finished(k, true, now());
        }
    }
    auto join = submit(sbatchJoin(files_, "afterok:" + *array, req_.sbatchOptions), error);
    if (!join) {
        cancel({*array});
        return fail(error);
    }
    joinJob_ = *join;
    say("submitted the segments as job " + *array + " and the join as job " + joinJob_);
    installInterruptHandler();
    const char* user = std::getenv("USER");
    for (;;) {
        if (interruptRequested()) {
            line_.finish();
            warn("interrupted: the jobs stay with the cluster (scancel " + *array + " " + joinJob_ +
                 " stops them); vellara join " + jobFileOf(files_) + " joins the segments once they are done");
            return kExitInterrupted;
        }
        const double t = now();
        std::vector<std::string> query{"squeue", "--noheader", "--array", kSqueueFormat};
        if (user) query.push_back(std::string("--user=") + user);
        const CommandOutput q = runCommand(query);
        // A queue that cannot be read this time is read again next time; the exit codes in
        // the job folder tell what has finished meanwhile.
        const auto queue = q.exitCode == 0 ? parseSqueue(q.out) : std::map<std::string, QueuedJob>{};
        if (q.exitCode != 0) {
            std::this_thread::sleep_for(std::chrono::duration<double>(req_.pollSeconds));
            continue;
        }
        if (!followSegments(queue, t)) return kExitFailure;
        if (const int32_t k = tracker_.failedForGood(); k >= 0) return giveUp(k);
        if (const auto code = readExitCode(statusFileOf(files_, -1))) {
            line_.show(progressText(tracker_, t, false));
            line_.finish();
            const std::string log = logFileOf(files_, -1);
            if (*code != 0) {
                const std::string last = lastErrorIn(log);
                return fail("the join failed (exit code " + std::to_string(*code) + "; its log is " + log + ")" +
                            (last.empty() ? "" : ": " + last));
            }
            say("wrote " + files_.output + " (the join's log is " + log + ")");
            return kExitOk;
        }
        if (const auto join = queue.find(joinJob_); join != queue.end() && heldByTheCluster(join->second)) {
            cancel({joinJob_});
            line_.finish();
            return fail("the cluster could not start the join (" + join->second.reason + "); the segments are in " +
                        files_.folder + ", and vellara join " + jobFileOf(files_) + " joins them");
        }
        if (!joinJob_.empty() && !queue.count(joinJob_)) {
            // Gone without an exit code: cancelled (its dependency failed) or lost.
            if (joinMissingSince_ < 0) joinMissingSince_ = t;
            if (t - joinMissingSince_ >= std::max(10.0, 3 * req_.pollSeconds)) {
                joinJob_.clear();
                joinWanted_ = true;
            }
        } else {
            joinMissingSince_ = -1;
        }
        if (joinWanted_ && joinJob_.empty()) {
            auto id = submit(sbatchJoin(files_, outstandingDependency(), req_.sbatchOptions), error);
            if (!id) return fail(error);
            joinJob_ = *id;
            joinWanted_ = false;
            joinMissingSince_ = -1;
        }
        line_.show(progressText(tracker_, t, true));
        std::this_thread::sleep_for(std::chrono::duration<double>(req_.pollSeconds));
    }
}

std::string writeScript(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::trunc);
    out << text;
    // Closing flushes the buffer, so the test that follows also catches a write that fails only at
    // the end, as on a full disk.
    out.close();
    if (!out) return "cannot write the job script " + path;
    // Adds execute permission and keeps the other permission bits as they are.
    fs::permissions(path, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add);
    return {};
}

int runSlurm(const FarmRequest& req, const FarmFiles& files, const std::vector<int32_t>& toRun) {
    const std::string segmentPath = scriptFolderOf(files) + "/segment.sh";
    const std::string joinPath = scriptFolderOf(files) + "/join.sh";
    if (auto e = writeScript(segmentPath, segmentScript(files)); !e.empty()) return fail(e);
    if (auto e = writeScript(joinPath, joinScript(files)); !e.empty()) return fail(e);
    if (req.dryRun) {
        say("# " + segmentPath + "\n" + segmentScript(files));
        say("# " + joinPath + "\n" + joinScript(files));
        say("# Submit the segments, then the join after them:");
        say("segments=$(" + shellWords(sbatchSegments(files, "0-" + std::to_string(files.segments - 1), req.sbatchOptions)) + ")");
        std::string join = shellWords(sbatchJoin(files, "afterok:SEGMENTS", req.sbatchOptions));
        join.replace(join.find("SEGMENTS"), 8, "\"$segments\"");
        say(join);
        return kExitOk;
    }
    SlurmFarm farm(req, files, toRun);
    return farm.run();
}

}  // namespace

int runFarm(const FarmRequest& req) {
    if (auto problem = segmentCodecProblem(req.stitch.codec)) return fail(*problem, kExitUsage);
    StitchRequest stitch = req.stitch;
    // Every path as the nodes see it on the shared file system, whatever their folder.
    std::error_code ec;
    stitch.output = fs::absolute(stitch.output, ec).lexically_normal().string();
    stitch.rig.project = fs::absolute(stitch.rig.project, ec).lexically_normal().string();
    for (std::string& v : stitch.rig.videos) v = fs::absolute(v, ec).lexically_normal().string();
    if (!stitch.rig.publish.nadir.empty())
        stitch.rig.publish.nadir = fs::absolute(stitch.rig.publish.nadir, ec).lexically_normal().string();

    FarmFiles files;
    files.folder = fs::absolute(req.jobFolder.empty() ? stitch.output + ".job" : req.jobFolder, ec)
                       .lexically_normal().string();
    while (files.folder.size() > 1 && files.folder.back() == '/') files.folder.pop_back();
    files.program = req.program.empty() ? ownProgramPath() : req.program;
    files.output = stitch.output;
    files.segments = req.segments;

    JobPlan job;
    const double planStart = now();
    // The gains are estimated once, as --exposure fixed does, for every segment: auto too gets
    // one set for the whole job, since gains that follow the clip would differ at the joins.
    StitchRequest planning = stitch;
    if (planning.rig.publish.exposure != ExposureMode::Off) planning.rig.publish.exposure = ExposureMode::Fixed;
    if (int code = planStitch(planning, job); code != kExitOk) return code;
    if (job.frames < req.segments)
        return fail("the job has " + std::to_string(job.frames) + " frames, too few for " +
                    std::to_string(req.segments) + " segments", kExitUsage);
    job.segments = req.segments;
    files.stitchArguments = segmentStitchArguments(stitch, job);
    job.stitchArguments = files.stitchArguments;
    std::vector<int32_t> toRun;
    std::error_code exists;
    if (fs::exists(jobFileOf(files), exists)) {
        // Run again on its own job folder: only what is not there whole runs; a folder of
        // another plan is not written over.
        JobPlan earlier;
        if (!readJobFile(jobFileOf(files), earlier).empty() || jobToJson(earlier) != jobToJson(job))
            return fail("the job folder " + files.folder + " holds the job of another plan (other inputs, "
                        "settings, length or segments): remove it, or give another --job-dir");
        toRun = segmentsToRunAgain(files, job);
        say("the job folder " + files.folder + " holds this plan's job: " +
            (toRun.empty() ? std::string("every segment is whole") : "running segments " + segmentList(toRun) + " again"));
    } else {
        if (auto e = prepareFolder(files); !e.empty()) return fail(e);
        if (auto e = writeJobFile(jobFileOf(files), job); !e.empty()) return fail(e);
        for (int32_t k = 0; k < files.segments; ++k) toRun.push_back(k);
    }
    char took[32];
    std::snprintf(took, sizeof took, " in %.2f s", now() - planStart);
    say("planned " + std::to_string(job.frames) + " frames in " + std::to_string(job.segments) + " segments" + took +
        "; the job folder is " + files.folder);
    return req.scheduler == Scheduler::Slurm ? runSlurm(req, files, toRun) : runLocal(req, files, toRun);
}

}  // namespace vellara::host
