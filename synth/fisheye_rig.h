// A ring of full-frame fisheye cameras looking at the synthetic scene: their videos (each frame
// optionally showing its index in a panel on the camera's axis, each file optionally carrying
// the shared sound from its own recording start) and the matching .pto project file.
//
//   synth::FisheyeRig rig;                 // 6 cameras, 480 x 480, 200 degrees, 2 s at 30/1
//   rig.cameras = 4;
//   rig.soundStarts = synth::plantedSoundStarts(rig.cameras, rig.seconds, 7);
//   synth::RigFiles files;
//   ASSERT_TRUE(synth::writeFisheyeRig(rig, dir, files).ok());
//   // files.project is dir/rig.pto; files.videos[i] is camera i's video, in project order.
//   synth::RgbImage want = synth::renderEquirect(synth::Scene(rig.scene), 1024, 512);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "synth/fisheye_camera.h"
#include "synth/media_writer.h"
#include "synth/scene.h"
#include "synth/sound_signal.h"
#include "synth/status.h"

namespace vellara::synth {

struct FisheyeRig {
  int cameras = 6;
  int size = 480;            // every camera's frames are size x size
  double hfov = 200;         // degrees
  double a = 0, b = -0.03, c = 0.02;   // lens polynomial, shared by all cameras
  double shiftX = 0, shiftY = 0;       // lens centre shift in pixels ("d", "e")
  // Per camera, in degrees; empty: yaw 360 / cameras apart starting at 0, pitch and roll 0.
  std::vector<double> yaw, pitch, roll;
  SceneParams scene;
  int supersample = 2;       // directions averaged per fisheye pixel (n x n)

  Rational frameRate{30, 1};
  std::vector<Rational> frameRates;  // per camera, overriding frameRate (inputs that differ)
  double seconds = 2.0;
  VideoCodec codec = VideoCodec::H264;
  int crf = 16;
  bool bFrames = false;
  int gopSize = 30;
  std::string extension = "mp4";

  // Per camera, the file time of frame 0 (empty: 0). After 0, the camera's sound starts before
  // its picture, as in files with encoder priming or an edit list that starts the picture late.
  std::vector<double> pictureStarts;

  bool indexPanels = true;            // each frame shows firstIndex + its index on the axis
  std::vector<int64_t> firstIndex;    // per camera; empty: 0

  // Sound: per camera, when its recording began in 8000 Hz samples after the shared sound's 0
  // (empty: no sound). The picture follows the same clock (the scene is still).
  std::vector<int64_t> soundStarts;
  SignalParams signal;
  AudioCodec audioCodec = AudioCodec::Aac;
  int sampleRate = 48000;
  int channels = 2;

  bool backReferences = false;  // .pto: images after the first refer to image 0's lens and fov
};

// Camera i in the project's terms.
FisheyeCamera rigCamera(const FisheyeRig& rig, int i);
// The panel on camera i's axis (centre at its yaw, elevation 0), narrow enough to lie where the
// camera is drawn alone in the stitched panorama.
IndexPanel rigPanel(const FisheyeRig& rig, int i);
// Camera i's frame rate, and the number of frames its video holds.
Rational rigFrameRate(const FisheyeRig& rig, int i);
int64_t rigFrameCount(const FisheyeRig& rig, int i);
// The index the panel of camera i shows in its frame k.
inline int64_t rigPanelIndex(const FisheyeRig& rig, int i, int64_t k) {
  return (size_t(i) < rig.firstIndex.size() ? rig.firstIndex[size_t(i)] : 0) + k;
}

// Row-major mask of the equirectangular pixels that some camera of the rig sees inside its
// picture, at least `marginPixels` from its edges.
std::vector<bool> rigCoverage(const FisheyeRig& rig, int width, int height, double marginPixels = 2.0);

// The project file's text: one "i" line per camera (format 3, full-frame fisheye) naming its
// video, with a line after the last image line.
std::string ptoText(const FisheyeRig& rig, const std::vector<std::string>& videoNames);

struct RigFiles {
  std::string project;              // dir/rig.pto
  std::vector<std::string> videos;  // dir/cam0.mp4 ...
};

// Renders and writes the project file and every camera's video into `dir` (which must exist).
Status writeFisheyeRig(const FisheyeRig& rig, const std::string& dir, RigFiles& files);

// Planted recording starts for `cameras` cameras (8000 Hz samples, deterministic for a seed):
// distinct, the first camera at 4000, all within 0.4 x the whole seconds of `seconds` of each
// other, so that an analysis over those seconds can find them. Under one whole second they are
// merely distinct.
std::vector<int64_t> plantedSoundStarts(int cameras, double seconds, uint64_t seed);

}  // namespace vellara::synth
