// The planning step's record and a segment's narrowed request.
#include "host/segment_run.h"

#include <algorithm>
#include <cstdio>

#include "host/console.h"
#include "host/plan_tag.h"

namespace vellara::host {

// Carries a job between its planning and the runs that stitch its segments. The planning side
// records the resolved settings in a JobPlan and builds the command arguments that the segments
// share. On the segment side, segmentRequest reads that plan back, compares it with what was
// typed, and narrows the request to one range of frames; segmentLengthCheck then tests the opened
// inputs against that range. Gains change shape on the way, from a flat list to one triple per
// camera and back. Functions returning int report through fail and give kExitOk on success, while
// segmentMismatch returns its message for the caller to report.
int fillJobPlan(const StitchRequest& req, const FramePlan& plan, Renderer renderer, int64_t total,
                const std::string& soundPath, float soundFirstTime,
                const std::vector<float>& shifts, JobPlan& job) {
    // A negative total means unknown, which differs from a known length of zero below; neither can
    // be divided into segments.
    if (total < 0)
        return fail("the length of the inputs is unknown, so the job cannot be split into segments: "
                    "give --frames or --duration");
    if (total == 0) return fail("the inputs give no output frame to write");
    job.output = req.output;
    job.frames = total;
    job.outputRate = plan.outputRate();
    job.size = req.rig.size;
    job.layout = req.rig.layout;
    job.flip = req.rig.flip;
    job.start = req.rig.start;
    job.halfRate = req.halfRate;
    job.renderer = renderer == Renderer::Cpu ? "cpu" : "gl";
    job.shifts = shifts;
    // Clears any sound the caller's job already held, so an empty soundPath ends as no sound.
    job.sound.reset();
    // The single run's sound starts with the picture its input shows first; the join lines
    // it up the same way.
    if (!soundPath.empty())
        job.sound = JobSound{soundPath, std::max(0.0, static_cast<double>(soundFirstTime)), req.copyAudio};
    return kExitOk;
}

// Takes the flat list three at a time: six values give two cameras, and an empty list gives none.
// The c + 2 bound keeps the last read inside the list.
std::vector<std::vector<float>> gainsPerCamera(const std::vector<float>& gains) {
    std::vector<std::vector<float>> cameras;
    for (size_t c = 0; c + 2 < gains.size(); c += 3) cameras.push_back({gains[c], gains[c + 1], gains[c + 2]});
    return cameras;
}

// The reverse of gainsPerCamera, keeping camera order; no cameras give an empty list.
std::vector<float> flatGains(const std::vector<std::vector<float>>& perCamera) {
    std::vector<float> flat;
    for (const auto& camera : perCamera) flat.insert(flat.end(), camera.begin(), camera.end());
    return flat;
}

// Catches inputs shorter than those planned, which would leave a gap in the joined file. With
// limit 100 and 90 expected frames, the message says 10 are lacking. An unknown length, below 0,
// passes, as does a longer one.
int segmentLengthCheck(const StitchRequest& req, const FramePlan& plan, int64_t limit) {
    if (!req.segment) return kExitOk;
    const int64_t expected = plan.expectedOutputFrames();
    if (expected >= 0 && expected < limit)
        return fail("the inputs end " + std::to_string(limit - expected) + " frames before the end of segment " +
                    std::to_string(req.segment->index) + ": they are not the inputs the job was planned with");
    return kExitOk;
}

// Returns the first difference found, or an empty string when the request fits the job.
std::string segmentMismatch(const StitchRequest& req, const JobPlan& job) {
    if (req.segment && req.segment->count != job.segments)
        return "the job is split into " + std::to_string(job.segments) + " segments, not " +
               std::to_string(req.segment->count);
    // The job holds one shift per input, so the number of shifts stands for the number of videos
    // it was planned with.
    if (job.shifts.size() != req.rig.videos.size())
        return "the job has " + std::to_string(job.shifts.size()) + " inputs, but " +
               std::to_string(req.rig.videos.size()) + " were given";
    // The start is compared exactly, without a tolerance, so it must reach the segment's command
    // line with no digits lost.
    if (!(job.size == req.rig.size) || job.layout != req.rig.layout || job.flip != req.rig.flip ||
        job.start != req.rig.start || job.halfRate != req.halfRate)
        return "the output size, --layout, --flip, --start and --half-rate must be those of the job";
    // Empty gains are allowed at this point; whether they are acceptable depends on the renderer
    // and the exposure mode tested next.
    if (!job.gains.empty() && job.gains.size() != req.rig.videos.size())
        return "the job's exposure gains are for " + std::to_string(job.gains.size()) + " cameras, but " +
               std::to_string(req.rig.videos.size()) + " inputs were given";
    // Gains of their own would differ from segment to segment and step in brightness at the joins.
    if (job.gains.empty() && job.renderer == "cpu" && req.rig.publish.exposure != ExposureMode::Off)
        return "the job holds no exposure gains for --exposure " +
               std::string(exposureModeName(req.rig.publish.exposure)) +
               ": plan it again with vellara farm, or give --exposure off";
    return {};
}

// Needs req.segment to be set. The output parameter is written only after the checks pass, so on
// failure the caller's segment is unchanged.
int segmentRequest(const StitchRequest& req, StitchRequest& segment) {
    JobPlan job;
    if (auto e = readJobFile(req.jobFile, job); !e.empty()) return fail(e);
    if (auto e = segmentMismatch(req, job); !e.empty()) return fail(req.jobFile + ": " + e, kExitUsage);
    const FrameRange range = segmentFrames(*req.segment, job.frames);
    // A job split into more segments than it has frames leaves some of them empty.
    if (range.count() <= 0)
        return fail("segment " + std::to_string(req.segment->index) + " of " + std::to_string(job.segments) +
                    " holds no frame of a job of " + std::to_string(job.frames) + " frames");
    // The whole request is copied first and then overridden, so options not named below, such as
    // the renderer and nadir patch, stay as typed.
    segment = req;
    segment.jobHash = jobHash(job);
    segment.rig.shifts = job.shifts;
    // The shifts were found once for the job; a sync run per segment could find slightly different
    // ones.
    segment.rig.syncSeconds.reset();
    segment.rig.publish.plannedGains = flatGains(job.gains);
    segment.rig.publish.gainsSource = "the job file " + req.jobFile;
    segment.rig.firstOutputFrame = range.first;
    // The range's length is now the only limit, so the duration is cleared below to keep it from
    // being turned into another maxFrames.
    segment.maxFrames = range.count();
    segment.durationSeconds.reset();
    // The join adds the sound once, for the whole job.
    segment.audio = AudioChoice{AudioChoice::Kind::None, -1};
    segment.copyAudio = false;
    return kExitOk;
}

// Lists what the segments have in common. The segment number, job file and output are not
// included, nor is --sync, which a segment refuses.
std::vector<std::string> segmentStitchArguments(const StitchRequest& req, const JobPlan& job) {
    // The renderer comes from the job, where auto is already resolved to cpu or gl, so segments
    // cannot choose differently on different machines.
    std::vector<std::string> args{"--project", req.rig.project, "--layout", std::string(layoutName(req.rig.layout)),
                                  "--size", std::to_string(req.rig.size.width) + "x" + std::to_string(req.rig.size.height),
                                  "--codec", std::string(codecName(req.codec)), "--renderer", job.renderer};
    if (req.rig.flip) args.push_back("--flip");
    if (req.rig.start > 0) {
        // Seventeen digits read back as the same number: the job compares it exactly.
        char start[32];
        std::snprintf(start, sizeof start, "%.17g", req.rig.start);
        args.insert(args.end(), {"--start", start});
    }
    if (req.halfRate) args.push_back("--half-rate");
    // The publishing options, so that every segment draws the same picture. The exposure mode
    // is passed on as asked; a segment applies the job file's gains whatever the mode.
    const PublishRequest& p = req.rig.publish;
    // Folds the two flags into one word: logo and bands together give all, one alone gives its own
    // name, and neither gives none.
    args.insert(args.end(), {"--exposure", std::string(exposureModeName(p.exposure)), "--marks",
                             p.logo && p.bands ? "all" : p.logo ? "logo" : p.bands ? "bands" : "none"});
    if (!p.nadir.empty()) {
        char degrees[32];
        std::snprintf(degrees, sizeof degrees, "%.9g", p.nadirDegrees);
        args.insert(args.end(), {"--nadir", p.nadir, "--nadir-size", degrees});
    }
    // The inputs after "--": an input named like an option ("--output=x.mp4") stays an input.
    args.push_back("--");
    args.insert(args.end(), req.rig.videos.begin(), req.rig.videos.end());
    return args;
}

}  // namespace vellara::host
