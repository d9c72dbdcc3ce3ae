// What each command was asked, after the command line has been parsed and checked. The
// checks that need no engine (sizes, codecs, times, counts) happen here, so that a mistake
// is reported before any file is opened.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/renderer_choice.h"
#include "host/publish_options.h"
#include "host/stitch_options.h"

namespace vellara::host {

// The inputs shared by `stitch` and `preview`.
struct RigRequest {
    std::string project;
    std::vector<std::string> videos;
    Layout layout = Layout::Mono;
    FrameSize size;                    // resolved: the default of the layout when not given
    bool flip = false;                 // verticalScale -1
    std::optional<float> syncSeconds;  // run the audio synchronisation on that much sound
    double start = 0;                  // seconds into the (shifted) inputs
    RendererChoice renderer = RendererChoice::Auto;
    PublishRequest publish;            // exposure matching, marks, nadir patch
    // Set by a job's segment: the shifts found once for the whole job (no --sync run of its
    // own), and the job's output frame that this run's first frame is.
    std::optional<std::vector<float>> shifts;
    int64_t firstOutputFrame = 0;
};

struct StitchRequest {
    RigRequest rig;
    std::string output;
    Codec codec = Codec::H264;  // resolved: from the extension when not given
    AudioChoice audio;
    bool copyAudio = false;
    bool halfRate = false;
    // A disk that cannot hold the output (by the estimate before the first frame) is an error,
    // not a warning.
    bool requireSpace = false;
    int64_t maxFrames = -1;                // -1: until the first input runs out
    std::optional<double> durationSeconds;  // turned into maxFrames once the rate is known
    // --segment K/N of the job planned in --job FILE: only that segment's frames, no sound.
    std::optional<SegmentChoice> segment;
    std::string jobFile;
    // --resume: an unfinished output of the same plan is continued after its last whole frame.
    bool resume = false;
    // A segment's: the hash of its job's plan, which its file's comment names.
    std::string jobHash;
};

struct PreviewRequest {
    RigRequest rig;
    std::string output;  // the PNG
};

// The text as typed, before defaults and checks.
struct RawRigArguments {
    std::string project;
    std::vector<std::string> videos;
    std::string layout = "mono";
    std::string size;  // "" for the layout's default
    bool flip = false;
    std::optional<double> syncSeconds;
    double start = 0;
    std::string renderer = "auto";
    RawPublishArguments publish;
};

struct RawStitchArguments {
    RawRigArguments rig;
    std::string output;
    std::string codec;  // "" for the extension's
    std::string audio;  // "" for the first input with sound
    bool copyAudio = false;
    bool halfRate = false;
    bool requireSpace = false;
    std::optional<int64_t> frames;
    std::optional<double> duration;
    std::string segment;  // "" for the whole job
    std::string jobFile;
    bool resume = false;
};

// Either the request or the message that says what is wrong.
template <typename T>
struct Checked {
    std::optional<T> value;
    std::string error;
};

struct RawPreviewArguments {
    RawRigArguments rig;  // its start is the --at time
    std::string output;
};

Checked<RigRequest> checkRigArguments(const RawRigArguments& raw);
Checked<StitchRequest> checkStitchArguments(const RawStitchArguments& raw);
Checked<PreviewRequest> checkPreviewArguments(const RawPreviewArguments& raw);

}  // namespace vellara::host
