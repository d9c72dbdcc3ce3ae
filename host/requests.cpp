// Defaults and checks of the stitching commands' arguments.
#include "host/requests.h"

#include "host/segments.h"

#include <cmath>

namespace vellara::host {

// Turns typed arguments into requests, stopping at the first problem and returning its message
// with no value. The stitch and preview checks both run the rig check first, so a mistake in the
// project, videos, layout, size or times is reported before one in the output. Defaults are
// resolved along the way, since later checks use the resolved layout, size and codec rather than
// the text. Nothing is kept between calls. A caller must test value before using it, because error
// is only meaningful when value is empty.
Checked<RigRequest> checkRigArguments(const RawRigArguments& raw) {
    RigRequest req;
    if (raw.project.empty()) return {std::nullopt, "no project file given (--project RIG.pto)"};
    if (raw.videos.empty()) return {std::nullopt, "no input videos given"};
    req.project = raw.project;
    req.videos = raw.videos;
    auto layout = parseLayout(raw.layout);
    if (!layout)
        return {std::nullopt, "unknown layout \"" + raw.layout + "\": use mono, sbs, ou, left or right"};
    req.layout = *layout;
    // The layout has to be parsed before this, because the default size depends on it.
    if (raw.size.empty()) {
        req.size = defaultOutputSize(req.layout);
    } else {
        auto size = parseFrameSize(raw.size);
        if (!size)
            return {std::nullopt, "the size \"" + raw.size + "\" is not WIDTHxHEIGHT (for example 4096x2048)"};
        req.size = *size;
    }
    req.flip = raw.flip;
    if (raw.syncSeconds) {
        // The estimate compares whole seconds of sound, so less than one second finds nothing.
        if (!std::isfinite(*raw.syncSeconds) || *raw.syncSeconds < 1.0)
            return {std::nullopt, "--sync needs at least 1 second of sound to compare"};
        req.syncSeconds = static_cast<float>(*raw.syncSeconds);
    }
    // Infinity and NaN are refused explicitly: NaN < 0 is false, so the range test alone would let
    // NaN through.
    if (!std::isfinite(raw.start) || raw.start < 0)
        return {std::nullopt, "the start time must be 0 or more seconds"};
    req.start = raw.start;
    auto renderer = parseRendererChoice(raw.renderer);
    if (!renderer)
        return {std::nullopt, "unknown renderer \"" + raw.renderer + "\": use auto, cpu or gl"};
    req.renderer = *renderer;
    // Fills req.publish in place and reports through its return value, where an empty string means
    // no problem.
    if (auto e = checkPublishArguments(raw.publish, req.publish); !e.empty()) return {std::nullopt, e};
    return {req, {}};
}

Checked<StitchRequest> checkStitchArguments(const RawStitchArguments& raw) {
    auto rig = checkRigArguments(raw.rig);
    if (!rig.value) return {std::nullopt, rig.error};
    StitchRequest req;
    req.rig = *rig.value;
    if (raw.output.empty()) return {std::nullopt, "no output file given (--output OUT.mp4)"};
    req.output = raw.output;
    // An empty codec is resolved here, before the path, size, copy-audio, segment and resume
    // checks below, which all look at req.codec.
    if (raw.codec.empty()) {
        req.codec = codecForPath(raw.output);
    } else {
        auto codec = parseCodec(raw.codec);
        if (!codec)
            return {std::nullopt, "unknown codec \"" + raw.codec + "\": use h264, wmv1 or nv12"};
        req.codec = *codec;
    }
    // Checked even for a codec given by name, as the name and the output's extension are typed
    // separately and can disagree.
    if (auto problem = codecPathProblem(req.codec, req.output)) return {std::nullopt, *problem};
    if (auto problem = outputSizeProblem(req.rig.layout, req.codec, req.rig.size))
        return {std::nullopt, *problem};
    if (!raw.audio.empty()) {
        auto audio = parseAudioChoice(raw.audio);
        if (!audio)
            return {std::nullopt, "--audio takes an input number counted from 0, or none"};
        // Inputs count from 0, so with three videos 0 to 2 pass and 3 is refused. The comparison
        // applies only to the Input kind; none carries no input to look up.
        if (audio->kind == AudioChoice::Kind::Input &&
            audio->input >= static_cast<int32_t>(req.rig.videos.size()))
            return {std::nullopt, "--audio " + raw.audio + " names no input: there are " +
                                      std::to_string(req.rig.videos.size()) +
                                      " inputs, counted from 0"};
        req.audio = *audio;
    }
    if (raw.copyAudio && req.audio.kind == AudioChoice::Kind::None)
        return {std::nullopt, "--copy-audio needs a sound to copy, but --audio is none"};
    // The encoder copies AAC into H.264 outputs only and would re-encode without a word.
    if (raw.copyAudio && req.codec != Codec::H264)
        return {std::nullopt, "--copy-audio copies AAC sound into h264 outputs only; the " +
                                  std::string(codecName(req.codec)) +
                                  " codec re-encodes the sound: leave --copy-audio out"};
    req.copyAudio = raw.copyAudio;
    req.requireSpace = raw.requireSpace;
    req.halfRate = raw.halfRate;
    if (raw.frames && raw.duration)
        return {std::nullopt, "give either --frames or --duration, not both"};
    // Without --frames, maxFrames keeps its -1, which means no limit, so 0 and negative counts
    // must be refused rather than stored.
    if (raw.frames) {
        if (*raw.frames <= 0) return {std::nullopt, "--frames must be at least 1"};
        req.maxFrames = *raw.frames;
    }
    // Stays in seconds here, because the output rate that turns it into a frame count is not known
    // yet.
    if (raw.duration) {
        if (!std::isfinite(*raw.duration) || *raw.duration <= 0)
            return {std::nullopt, "--duration must be more than 0 seconds"};
        req.durationSeconds = *raw.duration;
    }
    // Entered when either option is given, so the test inside catches the one that came alone.
    // With neither, req.segment stays empty and the run is an ordinary stitch.
    if (!raw.segment.empty() || !raw.jobFile.empty()) {
        if (raw.segment.empty() || raw.jobFile.empty())
            return {std::nullopt, "--segment and --job go together: a segment follows the plan of "
                                  "its job (vellara farm writes it)"};
        // The optional is stored first and tested after; a text that does not parse leaves it
        // empty and the whole request is dropped.
        req.segment = parseSegmentChoice(raw.segment);
        if (!req.segment)
            return {std::nullopt, "--segment takes K/N: segment K, counted from 0, of N (at most " +
                                      std::to_string(kMaxSegments) + ")"};
        if (auto problem = segmentCodecProblem(req.codec)) return {std::nullopt, *problem};
        // The job's plan sets the length and the sound.
        if (raw.frames || raw.duration || !raw.audio.empty() || raw.copyAudio || raw.rig.syncSeconds)
            return {std::nullopt, "a segment takes its length, its shifts and its sound from the job: "
                                  "leave --frames, --duration, --sync, --audio and --copy-audio out"};
        req.jobFile = raw.jobFile;
    }
    // Tests the parsed segment, so it has to stay after the block above that sets it.
    if (raw.resume && req.segment)
        return {std::nullopt, "--resume continues a stitch of its own; a segment of a job is simply run again"};
    // Only the H.264 outputs are written to play when cut off, and join without encoding again.
    if (raw.resume && req.codec != Codec::H264)
        return {std::nullopt, "--resume continues h264 outputs (.mp4, .mkv, .mov), not " +
                                  std::string(codecName(req.codec)) + " ones"};
    req.resume = raw.resume;
    return {req, {}};
}

// Works like the stitch check but with no codec, sound or length to settle: the rig, then the
// output name, then the size.
Checked<PreviewRequest> checkPreviewArguments(const RawPreviewArguments& raw) {
    auto rig = checkRigArguments(raw.rig);
    if (!rig.value) return {std::nullopt, rig.error};
    if (raw.output.empty()) return {std::nullopt, "no output file given (--output FRAME.png)"};
    // The picture is always a PNG; a name that says otherwise would mislead whoever opens it.
    if (extensionOf(raw.output) != "png")
        return {std::nullopt, "the preview is a PNG picture: give the output a name ending in .png"};
    // A still picture has no 4:2:0 chroma, so only the views' shape matters.
    if (auto problem = outputSizeProblem(rig.value->layout, std::nullopt, rig.value->size))
        return {std::nullopt, *problem};
    return {PreviewRequest{*rig.value, raw.output}, {}};
}

}  // namespace vellara::host
