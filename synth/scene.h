// A synthetic 360-degree scene: a colour for every viewing direction, smooth enough for PSNR
// comparisons after resampling and compression, with features that make stitching errors
// visible (soft coloured blobs, a grid of meridians and parallels, a sky-to-ground gradient).
// Its equirectangular rendering is the reference a stitched panorama is compared against.
//
// Directions: azimuth in radians, increasing to the right (clockwise seen from above), 0 ahead;
// elevation in radians, +pi/2 the zenith. Equirectangular pictures put azimuth -pi at the left
// edge and +pi at the right, the zenith at the top row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "synth/fisheye_camera.h"
#include "synth/picture.h"

namespace vellara::synth {

struct SceneParams {
  uint64_t seed = 1;
  int blobs = 60;            // soft coloured discs, 3 to 9 degrees across
  bool grid = true;          // dark meridians and parallels every 30 degrees
};

class Scene {
 public:
  explicit Scene(const SceneParams& params = {});
  Rgb colour(double azimuth, double elevation) const;

 private:
  struct Blob {
    double x, y, z;    // centre direction
    double invWidth;   // 1 / (angular radius^2)
    Rgb colour;
  };
  SceneParams params_;
  std::vector<Blob> blobs_;
  struct Wave {
    double x, y, z, frequency, phase;
    Rgb weight;
  };
  std::vector<Wave> waves_;
};

// A rectangle of the panorama (in azimuth and elevation) showing a frame index in the cells of
// frame_index_code.h: set cells light, clear cells dark, with the code's two luma levels.
struct IndexPanel {
  double azimuth = 0;        // centre, radians
  double elevation = 0;      // centre, radians
  double width = radians(24);   // across, radians of azimuth
  double height = radians(16);  // radians of elevation
};

struct PanelIndex {
  IndexPanel panel;
  int index = 0;
};

// The code cell of `panel` that a direction falls in, as column + row * kCodeColumns, or -1.
int panelCell(const IndexPanel& panel, double azimuth, double elevation);
// The colour a panel cell shows for `index`.
Rgb panelColour(int index, int cell);

// The equirectangular picture of the scene (pixel centres sampled), with panels drawn over it.
// `threads` 0 uses every core.
RgbImage renderEquirect(const Scene& scene, int width, int height, const std::vector<PanelIndex>& panels = {},
                        int threads = 0);
// Azimuth and elevation of the centre of equirectangular pixel (x, y), and back.
double equirectAzimuth(int x, int width);
double equirectElevation(int y, int height);

// The picture a fisheye camera takes of the scene: each pixel shows the direction the camera
// model maps to its centre (black where none does). `supersample` n averages n x n directions.
RgbImage renderFisheye(const Scene& scene, const FisheyeCamera& camera, int supersample = 1, int threads = 0);
// For each pixel of the camera's picture, the panel cell it shows (or -1), row-major.
std::vector<int> fisheyePanelCells(const FisheyeCamera& camera, const IndexPanel& panel);

// Reads a panel's index from an equirectangular luma plane (row 0 at the top), or -1.
int readPanelInEquirect(const uint8_t* luma, std::ptrdiff_t stride, int width, int height, const IndexPanel& panel);
// Reads a panel's index from a camera's luma plane, through the camera model, or -1.
int readPanelInFisheye(const uint8_t* luma, std::ptrdiff_t stride, const FisheyeCamera& camera,
                       const IndexPanel& panel);

// Row-major mask of the equirectangular pixels inside any of the panels (to leave them out of a
// comparison, or to look only at them).
std::vector<bool> panelMask(const std::vector<IndexPanel>& panels, int width, int height);

// PSNR in dB between two RGB pictures of one size over the pixels where mask (row-major, may be
// empty for all) is true; both in [0, 1] units, peak 1. Infinite when they are equal.
double psnr(const RgbImage& a, const RgbImage& b, const std::vector<bool>& mask = {});

}  // namespace vellara::synth
