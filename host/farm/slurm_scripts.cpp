// The job scripts and command lines as text.
#include "host/farm/slurm_scripts.h"

#include <sstream>

#include "host/control_characters.h"
#include "host/segments.h"
#include "host/stitch_options.h"

namespace vellara::host {

// Text made only of the listed characters comes back bare; all other text is wrapped in single
// quotes, where the shell expands nothing. Empty text becomes '' so that it still counts as a word
// and does not vanish from the command line.
std::string shellQuote(std::string_view text) {
    if (!text.empty() && text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                "0123456789_-./=:,+@%") == std::string_view::npos)
        return std::string(text);
    std::string quoted = "'";
    for (char c : text) {
        // Nothing can be escaped inside single quotes, so the quoting closes, adds an escaped
        // quote and opens again: it's becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

std::string shellWords(const std::vector<std::string>& argv) {
    std::string line;
    for (const std::string& a : argv) line += (line.empty() ? "" : " ") + shellQuote(a);
    return line;
}

std::string jobFileOf(const FarmFiles& f) { return f.folder + "/job.json"; }
std::string statusFolderOf(const FarmFiles& f) { return f.folder + "/status"; }
std::string logFolderOf(const FarmFiles& f) { return f.folder + "/logs"; }
std::string scriptFolderOf(const FarmFiles& f) { return f.folder + "/scripts"; }

// A negative index means the join. Cutting the segment's file name at its first dot must give the
// same name that segmentScript builds with segment-%04d, since that script writes the file looked
// up here.
std::string statusFileOf(const FarmFiles& f, int32_t segment) {
    if (segment < 0) return statusFolderOf(f) + "/join.code";
    std::string name = segmentFileName(segment, f.output);
    return statusFolderOf(f) + "/" + name.substr(0, name.find('.')) + ".code";
}

// For array jobs the name has to agree with the segment-%4a.log pattern in sbatchSegments, where
// Slurm fills in the task number padded to four digits.
std::string logFileOf(const FarmFiles& f, int32_t segment) {
    if (segment < 0) return logFolderOf(f) + "/join.log";
    std::string name = segmentFileName(segment, f.output);
    return logFolderOf(f) + "/" + name.substr(0, name.find('.')) + ".log";
}

// The segment's own options come first: the stitch arguments end with "--" and the inputs.
std::vector<std::string> segmentCommand(const FarmFiles& f, int32_t segment) {
    std::vector<std::string> argv{f.program, "stitch", "--segment",
                                  std::to_string(segment) + "/" + std::to_string(f.segments), "--job", jobFileOf(f),
                                  "--output", f.folder + "/" + segmentFileName(segment, f.output)};
    argv.insert(argv.end(), f.stitchArguments.begin(), f.stitchArguments.end());
    return argv;
}

std::vector<std::string> joinCommand(const FarmFiles& f) { return {f.program, "join", "--", jobFileOf(f)}; }

namespace {

// The lines that leave the exit code in the status folder in one rename, so that the farm
// never reads half a number. `file` is shell text (quoted words and variables).
std::string recordExitCode(const std::string& file) {
    // $? has to be saved first, as the next command overwrites it. The shell's process id ($$)
    // keeps the temporary names of two running scripts on one machine apart, and mv runs only if
    // the number was written. The last exit hands the code to Slurm, whose afterok dependency
    // depends on it.
    return "code=$?\n"
           "printf '%s\\n' \"$code\" > " + file + ".$$ && mv -f " + file + ".$$ " + file + "\n"
           "exit \"$code\"\n";
}

}  // namespace

std::string segmentScript(const FarmFiles& f) {
    // The segment's number and file names come from the array task. Names reach the script
    // only as quoted words; the comment shows the output escaped, on one line whatever it holds.
    const std::string ext = "." + extensionOf(segmentFileName(0, f.output));
    const std::string n = std::to_string(f.segments);
    std::ostringstream s;
    // Values from `f` are fixed now, while $k and $name are expanded when the task runs. Adjacent
    // quoted pieces join into one shell word: for task 7, folder /data/job and extension .mp4,
    // /data/job/"$name".mp4 becomes /data/job/segment-0007.mp4. Without an array task number, the
    // :? form ends the script before any stitching.
    s << "#!/bin/sh\n"
      << "# Segment $SLURM_ARRAY_TASK_ID of " << n << " of the panorama " << escapedText(f.output) << ".\n"
      << "k=\"${SLURM_ARRAY_TASK_ID:?submit this script as an array job}\"\n"
      << "name=$(printf 'segment-%04d' \"$k\")\n"
      << shellWords({f.program, "stitch"}) << " --segment \"$k/" << n << "\" --job " << shellQuote(jobFileOf(f))
      << " --output " << shellQuote(f.folder) << "/\"$name\"" << shellQuote(ext) << " "
      << shellWords(f.stitchArguments) << "\n"
      << recordExitCode(shellQuote(statusFolderOf(f)) + "/\"$name\".code");
    return s.str();
}

std::string joinScript(const FarmFiles& f) {
    return "#!/bin/sh\n# Joins the " + std::to_string(f.segments) + " segments of the panorama " +
           escapedText(f.output) + ".\n" + shellWords(joinCommand(f)) + "\n" +
           recordExitCode(shellQuote(statusFileOf(f, -1)));
}

std::vector<std::string> sbatchSegments(const FarmFiles& f, const std::string& indices,
                                        const std::vector<std::string>& extra) {
    std::vector<std::string> argv{"sbatch", "--parsable", "--array=" + indices, "--job-name=vellara-segment",
                                  "--output=" + logFolderOf(f) + "/segment-%4a.log", "--open-mode=append"};
    // Options go before the script's path, because sbatch passes words after it to the script
    // itself.
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(scriptFolderOf(f) + "/segment.sh");
    return argv;
}

std::vector<std::string> sbatchJoin(const FarmFiles& f, const std::string& dependency,
                                    const std::vector<std::string>& extra) {
    std::vector<std::string> argv{"sbatch", "--parsable", "--job-name=vellara-join",
                                  "--output=" + logFileOf(f, -1), "--open-mode=append"};
    // afterok can never be met once a listed job fails; the kill option then removes the join,
    // which could otherwise stay pending.
    if (!dependency.empty()) argv.insert(argv.end(), {"--dependency=" + dependency, "--kill-on-invalid-dep=yes"});
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(scriptFolderOf(f) + "/join.sh");
    return argv;
}

std::string afterOk(const std::vector<std::string>& jobs) {
    // An empty result tells sbatchJoin to leave the dependency out.
    if (jobs.empty()) return {};
    std::string d = "afterok";
    for (const std::string& j : jobs) d += ":" + j;
    return d;
}

std::optional<std::string> parseSbatchId(std::string_view answer) {
    // Without a separator `end` is npos, and substr takes the whole answer.
    const auto end = answer.find_first_of(";\n");
    std::string_view id = answer.substr(0, end);
    while (!id.empty() && (id.back() == ' ' || id.back() == '\r')) id.remove_suffix(1);
    // Only digits pass, so a message in place of an id gives nothing.
    if (id.empty() || id.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    return std::string(id);
}

std::map<std::string, QueuedJob> parseSqueue(std::string_view answer) {
    std::map<std::string, QueuedJob> jobs;
    std::istringstream in{std::string(answer)};
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string id;
        QueuedJob job;
        if (!(words >> id >> job.state)) continue;
        // The reason takes the rest of the line because it may hold spaces: "12_3 PENDING launch
        // failed requeued held" keeps all four words. It stays empty if the line ends after the
        // state.
        std::getline(words >> std::ws, job.reason);
        jobs[id] = job;
    }
    return jobs;
}

bool heldByTheCluster(const QueuedJob& job) {
    // rfind from position 0 tests the beginning only. A job pending for "Dependency" is an
    // ordinary wait and gives false.
    return job.state == "PENDING" && job.reason.rfind("launch failed", 0) == 0;
}

}  // namespace vellara::host
