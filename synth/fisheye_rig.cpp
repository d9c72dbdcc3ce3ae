// Fisheye rig: per-camera renderings, videos and the project file.
#include "synth/fisheye_rig.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "synth/frame_index_code.h"

namespace vellara::synth {
namespace {

// Turns one rig description into a .pto project and one video per camera, deriving each camera's
// settings from shared values plus optional per-camera lists. The project text, the renderer, the
// panels and the coverage mask all take their camera from rigCamera, so they agree on its
// geometry. Writing checks the rig, writes the project, then handles the cameras one by one: a
// single still is rendered, and a callback paints it into each frame the media writer asks for,
// with that frame's index panel on top. Coverage and planted sound starts are separate
// calculations that write no files.
std::string number(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

// A list shorter than the camera count is allowed: cameras past its end take the fallback.
double perCamera(const std::vector<double>& values, int i, double fallback) {
  return size_t(i) < values.size() ? values[size_t(i)] : fallback;
}

// The camera's still picture, converted once to the encoder's layout, and which pixels belong
// to its panel.
struct CameraPicture {
  RgbImage rgb;
  // Filled by paintFrame rather than renderCamera, because the chroma layout is known only from
  // the planes the encoder supplies.
  YuvPicture base;
  std::vector<int> cells;  // per luma pixel: panel cell or -1
};

CameraPicture renderCamera(const FisheyeRig& rig, const Scene& scene, int i) {
  const FisheyeCamera cam = rigCamera(rig, i);
  CameraPicture pic;
  pic.rgb = renderFisheye(scene, cam, rig.supersample);
  // Without panels the cell list stays empty, which paintFrame takes as the sign to leave the
  // still picture untouched.
  if (rig.indexPanels) pic.cells = fisheyePanelCells(cam, rigPanel(rig, i));
  return pic;
}

// Copies the still picture into the frame and draws the panel for `index` over it.
void paintFrame(CameraPicture& pic, int64_t index, const YuvPlanes& out) {
  const int w = out.width, h = out.height;
  // The still is converted again only when the width or chroma subsampling differs from the cached
  // copy, so later frames of the same layout cost just plane copies.
  if (pic.base.width != w || pic.base.chromaShiftX != out.chromaShiftX || pic.base.chromaShiftY != out.chromaShiftY) {
    pic.base = YuvPicture(w, h, out.chromaShiftX, out.chromaShiftY);
    rgbToPlanes(pic.rgb, pic.base.planes());
  }
  // Rows are copied one at a time because the output stride may exceed the width, while the cached
  // planes are tightly packed.
  for (int y = 0; y < h; ++y) std::copy_n(&pic.base.y[size_t(y) * w], w, out.data[0] + y * out.stride[0]);
  for (int y = 0; y < out.chromaHeight(); ++y) {
    std::copy_n(&pic.base.u[size_t(y) * out.chromaWidth()], out.chromaWidth(), out.data[1] + y * out.stride[1]);
    std::copy_n(&pic.base.v[size_t(y) * out.chromaWidth()], out.chromaWidth(), out.data[2] + y * out.stride[2]);
  }
  if (pic.cells.empty()) return;
  // The mask is applied while the index is still 64 bits wide, so a large index wraps within the
  // coded range before it is narrowed to int.
  const uint32_t word = codeWord(int(index & kMaxCodedIndex));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int cell = pic.cells[size_t(y) * w + x];
      if (cell < 0) continue;
      // Cells are numbered row by row, so the remainder gives the column and the quotient the row,
      // matching the bit order that cellIsSet expects.
      out.data[0][y * out.stride[0] + x] =
          cellIsSet(word, cell % kCodeColumns, cell / kCodeColumns) ? kCodeLumaSet : kCodeLumaClear;
      // The panel is grey: neutral chroma wherever a chroma sample covers panel pixels.
      out.data[1][(y >> out.chromaShiftY) * out.stride[1] + (x >> out.chromaShiftX)] = 128;
      out.data[2][(y >> out.chromaShiftY) * out.stride[2] + (x >> out.chromaShiftX)] = 128;
    }
  }
}

}  // namespace

FisheyeCamera rigCamera(const FisheyeRig& rig, int i) {
  FisheyeCamera cam;
  cam.width = cam.height = rig.size;
  // Default yaws are evenly spaced, then wrapped into (-180, 180]: with 6 cameras, camera 3 stays
  // at 180 and camera 4 goes from 240 to -120. The lower bound of 1 avoids dividing by zero in an
  // empty rig.
  double yaw = perCamera(rig.yaw, i, 360.0 * i / std::max(1, rig.cameras));
  yaw = degrees(wrapAzimuth(radians(yaw)));
  // The trip through radians can leave a tiny residue; snapping values within 1e-9 of a whole
  // degree keeps the camera and the project text on the exact angle.
  cam.yaw = std::abs(yaw - std::round(yaw)) < 1e-9 ? std::round(yaw) : yaw;
  cam.pitch = perCamera(rig.pitch, i, 0.0);
  cam.roll = perCamera(rig.roll, i, 0.0);
  cam.hfov = rig.hfov;
  cam.a = rig.a;
  cam.b = rig.b;
  cam.c = rig.c;
  cam.shiftX = rig.shiftX;
  cam.shiftY = rig.shiftY;
  return cam;
}

Rational rigFrameRate(const FisheyeRig& rig, int i) {
  return size_t(i) < rig.frameRates.size() ? rig.frameRates[size_t(i)] : rig.frameRate;
}

int64_t rigFrameCount(const FisheyeRig& rig, int i) {
  // Rounds to the nearest frame but never below one: 2 s at 30/1 gives 60 frames, while 0.01 s
  // gives 0.3, rounds to 0 and becomes 1.
  return std::max<int64_t>(1, std::llround(rig.seconds * rigFrameRate(rig, i).value()));
}

IndexPanel rigPanel(const FisheyeRig& rig, int i) {
  IndexPanel p;
  p.azimuth = radians(rigCamera(rig, i).yaw);
  p.elevation = 0.0;
  // The width is capped at 24 degrees and at 0.4 of the spacing between evenly placed cameras. Six
  // cameras are 60 degrees apart, so both limits give 24; eight are 45 apart, giving a panel 18
  // wide and 12 high.
  p.width = std::min(radians(24.0), 0.4 * 2.0 * kPi / std::max(1, rig.cameras));
  p.height = p.width * 2.0 / 3.0;
  return p;
}

std::vector<bool> rigCoverage(const FisheyeRig& rig, int width, int height, double margin) {
  std::vector<FisheyeModel> models;
  for (int i = 0; i < rig.cameras; ++i) models.push_back(modelOf(rigCamera(rig, i)));
  std::vector<bool> mask(size_t(width) * size_t(height), false);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double az = equirectAzimuth(x, width), el = equirectElevation(y, height);
      for (const FisheyeModel& m : models) {
        double u, v;
        projectDirection(m, az, el, u, v);
        // Converts the pixel margin to texture units, since u and v run from 0 to 1: 2 pixels of
        // 480 are about 0.0042.
        const double mu = margin / m.width, mv = margin / m.height;
        // Directions from behind the camera map inside the picture only beyond the lens's
        // rising part, which no pixel shows; check that the pixel maps back to the direction.
        double az2, el2;
        if (u < mu || u > 1 - mu || v < mv || v > 1 - mv || !unprojectPoint(m, u, v, az2, el2)) continue;
        // The azimuth difference is wrapped so that directions on either side of the ±pi seam
        // compare as close, and scaled by cos(el) because azimuth loses meaning towards the poles.
        if (std::abs(wrapAzimuth(az2 - az)) * std::cos(el) > 1e-6 || std::abs(el2 - el) > 1e-6) continue;
        mask[size_t(y) * width + x] = true;
        // One camera is enough to cover a pixel, so the remaining models are skipped.
        break;
      }
    }
  }
  return mask;
}

std::string ptoText(const FisheyeRig& rig, const std::vector<std::string>& videoNames) {
  std::ostringstream out;
  out << "# VellaraEngine synthetic rig: " << rig.cameras << " full-frame fisheye cameras\n";
  out << "p f2 w4096 h2048 v360\n";
  for (int i = 0; i < rig.cameras; ++i) {
    const FisheyeCamera cam = rigCamera(rig, i);
    // The lens and field of view are the same for all cameras, so "=0" stands for the same values
    // as writing them out. Yaw, pitch and roll differ and are written as numbers even here. Camera
    // 1 of a default rig then reads: i w480 h480 f3 v=0 y60 p0 r0 a=0 b=0 c=0 d=0 e=0.
    const bool ref = rig.backReferences && i > 0;
    // Every token the reader looks for comes before the file name, whose text is not examined.
    out << "i w" << cam.width << " h" << cam.height << " f3";
    out << " v" << (ref ? "=0" : number(cam.hfov));
    out << " y" << number(cam.yaw) << " p" << number(cam.pitch) << " r" << number(cam.roll);
    out << " a" << (ref ? "=0" : number(cam.a)) << " b" << (ref ? "=0" : number(cam.b)) << " c"
        << (ref ? "=0" : number(cam.c));
    out << " d" << (ref ? "=0" : number(cam.shiftX)) << " e" << (ref ? "=0" : number(cam.shiftY));
    if (size_t(i) < videoNames.size()) out << " n\"" << videoNames[size_t(i)] << "\"";
    out << "\n";
  }
  // A last line after the image lines: a reader that skips a line ending the file loses nothing.
  out << "# end of rig\n";
  return out.str();
}

Status writeFisheyeRig(const FisheyeRig& rig, const std::string& dir, RigFiles& files) {
  if (rig.cameras < 1 || rig.size < 8) return Status::failure("a rig needs at least one camera of 8 x 8 pixels");
  // Sound starts are later indexed without a bounds check, so a partial list is refused here;
  // picture starts and frame rates may be short and fall back to defaults.
  if (!rig.soundStarts.empty() && int(rig.soundStarts.size()) != rig.cameras)
    return Status::failure("one sound start per camera, or none");
  // Results of an earlier call are dropped first. If a camera fails later, the list holds just the
  // videos completed before it.
  files = RigFiles{};
  std::vector<std::string> names;
  for (int i = 0; i < rig.cameras; ++i) names.push_back("cam" + std::to_string(i) + "." + rig.extension);
  files.project = dir + "/rig.pto";
  {
    std::ofstream pto(files.project, std::ios::binary | std::ios::trunc);
    pto << ptoText(rig, names);
    if (!pto) return Status::failure("cannot write " + files.project);
  }
  // One scene serves the whole rig, so overlapping cameras see the same content.
  const Scene scene(rig.scene);
  for (int i = 0; i < rig.cameras; ++i) {
    CameraPicture pic = renderCamera(rig, scene, i);
    VideoTrack video;
    video.width = video.height = rig.size;
    video.frameRate = rigFrameRate(rig, i);
    video.frameCount = rigFrameCount(rig, i);
    video.codec = rig.codec;
    video.bFrames = rig.bFrames;
    video.gopSize = rig.gopSize;
    video.crf = rig.crf;
    if (size_t(i) < rig.pictureStarts.size()) video.firstTime = rig.pictureStarts[size_t(i)];
    std::optional<SoundTrack> sound;
    if (!rig.soundStarts.empty()) {
      sound.emplace();
      sound->codec = rig.audioCodec;
      sound->sampleRate = rig.sampleRate;
      sound->channels = rig.channels;
      // Starts are counted at 8000 Hz whatever the track's own sample rate: 4000 becomes 0.5 s.
      sound->worldStart = double(rig.soundStarts[size_t(i)]) / 8000.0;
      sound->signal = rig.signal;
    }
    const std::string path = dir + "/" + names[size_t(i)];
    // The callback holds the picture by reference, so the conversion cached on one frame is reused
    // by the next.
    const Status s = writeMedia(
        path, video, [&](int64_t k, const YuvPlanes& out) { paintFrame(pic, rigPanelIndex(rig, i, k), out); }, sound);
    if (!s) return Status::failure(path + ": " + s.error());
    files.videos.push_back(path);
  }
  return {};
}

std::vector<int64_t> plantedSoundStarts(int cameras, double seconds, uint64_t seed) {
  std::vector<int64_t> starts;
  if (cameras < 1) return starts;
  // Spread strictly below 0.4 x the whole seconds, in samples at 8000 Hz (under one whole second
  // no spread qualifies: then the starts are merely distinct, one sample apart).
  const int64_t spread =
      std::max<int64_t>(2 * (cameras - 1), int64_t(std::floor(std::max(0.0, seconds))) * 8000 * 2 / 5 - 1);
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<int64_t> offset(-spread / 2, spread / 2);
  std::set<int64_t> used{4000};
  starts.push_back(4000);
  while (int(starts.size()) < cameras) {
    // Starts can be negative for longer durations: at 3 s the offset reaches -4799, giving -799.
    const int64_t s = 4000 + offset(rng);
    if (!used.insert(s).second) continue;
    starts.push_back(s);
  }
  return starts;
}

}  // namespace vellara::synth
