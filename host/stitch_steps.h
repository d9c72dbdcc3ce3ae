// The steps of `stitch` and `preview` that both renderers take alike: the checks on the
// output's place and the project file, the inputs' frame rates, the audio synchronisation,
// the rig's load, the first frames' problems and the sound source, each with its message.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/frame_plan.h"
#include "host/library_session.h"
#include "host/requests.h"

namespace vellara::host {

// "1.234 s".
std::string secondsText(double s);

// Why the output cannot be created at `path` (a folder, or a folder that does not exist);
// empty when it can. Checked before the inputs are opened.
std::string outputPlaceProblem(const std::string& path);

// Whether FFmpeg finds a video file type for the name.
bool nameGivesVideoFile(const std::string& path);

// Every video readable, the project file there, every path valid UTF-8; else the failure's
// exit code with its message printed.
int checkRigFiles(const RigRequest& req);

// Warns once when some input's frame rate differs from the first input's.
void warnIfRatesDiffer(const std::vector<InputInfo>& inputs);

// Runs the audio synchronisation (with --sync) and reports the shifts; they stay 0 without.
int synchronise(const RigRequest& req, std::vector<float>& shifts);

// eng_load with the result explained; an exit code.
int loadProject(const RigRequest& req);

// Seconds of pictures from frame 0 on (the file's length less where frame 0 lies on its clock);
// 0 when the file does not say.
double pictureDuration(const InputInfo& in);

// Every input's timing for the frame plan: its rate, its pictures' duration and its start
// (start + shift), each counted from its frame 0.
std::vector<InputTiming> inputTimings(const RigRequest& req, const std::vector<InputInfo>& inputs,
                                      const std::vector<float>& shifts);

// The failure for input i whose first frame could not be read: beyond its end, or undecodable.
int firstFrameFailure(const RigRequest& req, const std::vector<InputInfo>& inputs,
                      const std::vector<float>& shifts, const InputTiming& timing, size_t i);

// The input whose sound the output carries, or -1 in `source`; an exit code.
int chooseSoundSource(const StitchRequest& req, const std::vector<InputInfo>& inputs, int& source);

// The message of a failed encoder start (its own line on standard output comes first).
int encoderStartFailure(const StitchRequest& req);

// The failure of a run whose encoder refused output frame `written` (its writes to the file
// failed, as on a full disk): the run stops there, and the file is closed as far as it goes.
int frameNotWritten(const std::string& output, int64_t written);

// The sound's start for the encoder: the time of the first picture its input shows.
float soundStart(int source, const std::vector<float>& firstTimes);

// The frames to write at most (`limit`, -1 for all) and the count the progress line shows
// (`total`, -1 when unknown), from --frames or --duration and the inputs' lengths.
int outputFrameCount(const StitchRequest& req, const FramePlan& plan, int64_t& limit, int64_t& total);

// Whether `f` is a terminal (the progress line is redrawn in place there).
bool isTerminal(std::FILE* f);

}  // namespace vellara::host
