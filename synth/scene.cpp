// The synthetic scene, its renderings and the index panels.
#include "synth/scene.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <thread>

#include "synth/frame_index_code.h"

namespace vellara::synth {
namespace {

// Computes a colour for any direction from seeded blobs and waves, renders it as equirectangular
// and fisheye pictures, and reads back the frame index shown in panels. The Scene constructor
// makes every random choice and colour() only reads them, so forRows can call it from several
// threads at once. Renderers go from pixel to direction and the readers from panel to pixel, so
// both must agree on half-pixel centres and on a panel's t axis running downwards.
constexpr double kLineSpacing = radians(30);
constexpr double kLineWidth = radians(0.8);  // Gaussian sigma of a grid line

double smoothstep(double e0, double e1, double x) {
  const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

Rgb mix(const Rgb& a, const Rgb& b, double t) {
  return {float(a.r + (b.r - a.r) * t), float(a.g + (b.g - a.g) * t), float(a.b + (b.b - a.b) * t)};
}

// Gaussian profile of the distance from x to the nearest multiple of the spacing.
double lineProfile(double x, double spacing, double sigma) {
  const double d = x - spacing * std::round(x / spacing);
  return std::exp(-0.5 * d * d / (sigma * sigma));
}

// Runs body(row) for rows 0..rows-1 on up to `threads` threads (0: every core).
void forRows(int rows, int threads, const std::function<void(int)>& body) {
  // hardware_concurrency may return 0 when the count is unknown, hence the max with 1.
  int n = threads > 0 ? threads : int(std::max(1u, std::thread::hardware_concurrency()));
  n = std::clamp(n, 1, std::max(1, rows));
  if (n == 1) {
    for (int y = 0; y < rows; ++y) body(y);
    return;
  }
  std::vector<std::thread> pool;
  for (int t = 0; t < n; ++t)
    pool.emplace_back([&, t] {
      // Rows are interleaved, so with n = 4 thread 1 takes rows 1, 5, 9 and costly regions are
      // spread out. The body must write only to its own row, as nothing here locks.
      for (int y = t; y < rows; y += n) body(y);
    });
  for (std::thread& th : pool) th.join();
}

double clampedLuma(const uint8_t* luma, std::ptrdiff_t stride, int width, int height, double x, double y) {
  // Bilinear sample at pixel coordinates whose centres are at integer + 0.5.
  const double fx = std::clamp(x - 0.5, 0.0, width - 1.0), fy = std::clamp(y - 0.5, 0.0, height - 1.0);
  // At the last column or row both neighbours are the same pixel: width 64 and x = 64 clamp to fx
  // = 63, so x0 = x1 = 63 and nothing beyond the plane is read.
  const int x0 = int(fx), y0 = int(fy);
  const int x1 = std::min(x0 + 1, width - 1), y1 = std::min(y0 + 1, height - 1);
  const double ax = fx - x0, ay = fy - y0;
  const double top = luma[y0 * stride + x0] * (1 - ax) + luma[y0 * stride + x1] * ax;
  const double bottom = luma[y1 * stride + x0] * (1 - ax) + luma[y1 * stride + x1] * ax;
  return top * (1 - ay) + bottom * ay;
}

// Mean luma over a part of a panel, from 4 x 4 directions mapped to picture coordinates.
template <typename ToPixel>
int readPanel(const IndexPanel& panel, const uint8_t* luma, std::ptrdiff_t stride, int width, int height,
              ToPixel toPixel) {
  if (!luma || width <= 0 || height <= 0) return -1;
  return readCode([&](double s0, double t0, double s1, double t1) {
    constexpr int kSamples = 4;
    double sum = 0;
    for (int j = 0; j < kSamples; ++j) {
      for (int i = 0; i < kSamples; ++i) {
        const double s = s0 + (s1 - s0) * (i + 0.5) / kSamples, t = t0 + (t1 - t0) * (j + 0.5) / kSamples;
        // Panel fractions run right and down from the top left corner, so t is subtracted from the
        // elevation.
        const double az = panel.azimuth + (s - 0.5) * panel.width, el = panel.elevation - (t - 0.5) * panel.height;
        double x = 0, y = 0;
        // One sample outside the picture makes the whole cell NaN instead of averaging the samples
        // that remain.
        if (!toPixel(az, el, x, y) || x < 0 || y < 0 || x > width || y > height)
          return std::numeric_limits<double>::quiet_NaN();
        sum += clampedLuma(luma, stride, width, height, x, y);
      }
    }
    return sum / (kSamples * kSamples);
  });
}

}  // namespace

Scene::Scene(const SceneParams& params) : params_(params) {
  // The order of draws defines the scene for a seed. An added or removed draw changes everything
  // after it, and a different blob count also changes the waves.
  std::mt19937_64 rng(params.seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  auto randomDirection = [&](double& x, double& y, double& z) {
    // A height drawn uniformly from -1 to 1 spreads directions evenly over the sphere; a uniform
    // elevation would crowd them at the poles.
    const double zz = 2.0 * unit(rng) - 1.0, phi = 2.0 * kPi * unit(rng), s = std::sqrt(1.0 - zz * zz);
    x = s * std::cos(phi);
    y = zz;
    z = s * std::sin(phi);
  };
  for (int i = 0; i < params.blobs; ++i) {
    Blob b{};
    randomDirection(b.x, b.y, b.z);
    const double radius = radians(3.0 + 6.0 * unit(rng));
    b.invWidth = 1.0 / (radius * radius);
    // Saturated colours of every hue, so that a misplaced blob changes the picture strongly.
    const double hue = unit(rng) * 6.0;
    // The whole part of hue picks a table row and f blends within it: hue 2.25 takes row 2 with up
    // = 0.3, giving (0.1, 0.9, 0.3).
    const double f = hue - std::floor(hue);
    const float hi = 0.9f, lo = 0.1f, up = float(lo + (hi - lo) * f), down = float(hi - (hi - lo) * f);
    const Rgb table[6] = {{hi, up, lo}, {down, hi, lo}, {lo, hi, up}, {lo, down, hi}, {up, lo, hi}, {hi, lo, down}};
    b.colour = table[int(hue) % 6];
    blobs_.push_back(b);
  }
  for (int i = 0; i < 6; ++i) {
    Wave w{};
    randomDirection(w.x, w.y, w.z);
    w.frequency = 4.0 + 8.0 * unit(rng);  // periods of 30 to 90 degrees
    w.phase = 2.0 * kPi * unit(rng);
    // Each weight stays within 0.025 of zero, so six waves shift a channel by at most 0.15.
    w.weight = {float(0.05 * (unit(rng) - 0.5)), float(0.05 * (unit(rng) - 0.5)), float(0.05 * (unit(rng) - 0.5))};
    waves_.push_back(w);
  }
}

Rgb Scene::colour(double azimuth, double elevation) const {
  const double ce = std::cos(elevation);
  const double x = ce * std::sin(azimuth), y = std::sin(elevation), z = ce * std::cos(azimuth);
  // Ground, horizon haze and sky.
  const Rgb ground{0.42f, 0.33f, 0.22f}, haze{0.62f, 0.60f, 0.55f}, sky{0.35f, 0.50f, 0.80f};
  // Both branches start from haze at y = 0, so the horizon has no step; the gradient ends at |y| =
  // 0.8, about 53 degrees up or down.
  Rgb c = y < 0 ? mix(haze, ground, smoothstep(0.0, 0.8, -y)) : mix(haze, sky, smoothstep(0.0, 0.8, y));
  for (const Wave& w : waves_) {
    const double s = std::sin(w.frequency * (x * w.x + y * w.y + z * w.z) + w.phase);
    c.r += float(w.weight.r * s);
    c.g += float(w.weight.g * s);
    c.b += float(w.weight.b * s);
  }
  for (const Blob& b : blobs_) {
    const double away = 1.0 - (x * b.x + y * b.y + z * b.z);  // ~ angle^2 / 2
    // The blend below falls as exp(-(angle / radius)^2), so this skips blobs beyond about 4.9
    // radii, where the weight is under 1e-10.
    if (away * b.invWidth > 12.0) continue;
    c = mix(c, b.colour, 0.85 * std::exp(-2.0 * away * b.invWidth));
  }
  if (params_.grid) {
    // Parallels everywhere; meridians fade out near the poles, where they would crowd.
    const double parallel = lineProfile(elevation, kLineSpacing, kLineWidth);
    const double fade = 1.0 - smoothstep(radians(60), radians(75), std::abs(elevation));
    // Scaling azimuth and spacing by ce measures distance along the parallel, so meridians keep
    // their width: at 60 degrees elevation, 1 degree of azimuth counts as 0.5. The fade test also
    // avoids dividing by a spacing near zero at the poles.
    const double meridian = fade > 0 ? fade * lineProfile(azimuth * ce, kLineSpacing * ce, kLineWidth) : 0.0;
    // Taking the larger profile keeps crossings no darker than a single line, at 0.55 of the
    // colour.
    const double dark = 1.0 - 0.45 * std::max(parallel, meridian);
    c.r = float(c.r * dark);
    c.g = float(c.g * dark);
    c.b = float(c.b * dark);
  }
  c.r = std::clamp(c.r, 0.0f, 1.0f);
  c.g = std::clamp(c.g, 0.0f, 1.0f);
  c.b = std::clamp(c.b, 0.0f, 1.0f);
  return c;
}

int panelCell(const IndexPanel& p, double azimuth, double elevation) {
  // Wrapping the difference lets a panel straddle the picture's seam: centred at 180 degrees and
  // 24 wide, azimuth -175 is 5 degrees right of centre, so s = 0.708.
  const double s = wrapAzimuth(azimuth - p.azimuth) / p.width + 0.5;
  const double t = (p.elevation - elevation) / p.height + 0.5;
  // Written as a negated test so that NaN is rejected too.
  if (!(s >= 0 && s < 1 && t >= 0 && t < 1)) return -1;
  return std::min(int(s * kCodeColumns), kCodeColumns - 1) + kCodeColumns * std::min(int(t * kCodeRows), kCodeRows - 1);
}

Rgb panelColour(int index, int cell) {
  const bool set = cellIsSet(codeWord(index), cell % kCodeColumns, cell / kCodeColumns);
  // Inverts lumaOf for a grey, so converting the picture gives back the code's luma level.
  const float level = float(((set ? kCodeLumaSet : kCodeLumaClear) - 16.0) / 219.0);
  return {level, level, level};
}

// Samples lie at pixel centres: width 4 gives -135, -45, 45 and 135 degrees, never the seam
// itself.
double equirectAzimuth(int x, int width) { return -kPi + 2.0 * kPi * (x + 0.5) / width; }
double equirectElevation(int y, int height) { return kPi / 2 - kPi * (y + 0.5) / height; }

RgbImage renderEquirect(const Scene& scene, int width, int height, const std::vector<PanelIndex>& panels,
                        int threads) {
  RgbImage image(width, height);
  forRows(height, threads, [&](int y) {
    const double el = equirectElevation(y, height);
    for (int x = 0; x < width; ++x) {
      const double az = equirectAzimuth(x, width);
      Rgb c = scene.colour(az, el);
      // Where panels overlap, the last one in the list wins.
      for (const PanelIndex& p : panels)
        if (const int cell = panelCell(p.panel, az, el); cell >= 0) c = panelColour(p.index, cell);
      image.at(x, y) = c;
    }
  });
  return image;
}

RgbImage renderFisheye(const Scene& scene, const FisheyeCamera& camera, int supersample, int threads) {
  const FisheyeModel m = modelOf(camera);
  const int n = std::max(1, supersample);
  RgbImage image(camera.width, camera.height);
  forRows(camera.height, threads, [&](int y) {
    for (int x = 0; x < camera.width; ++x) {
      double r = 0, g = 0, b = 0;
      for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
          const double u = (x + (i + 0.5) / n) / camera.width, v = (y + (j + 0.5) / n) / camera.height;
          double az = 0, el = 0;
          // A missed direction adds black, since the sum is still divided by n * n: a rim pixel
          // with 2 of 4 hits gets half brightness.
          if (!unprojectPoint(m, u, v, az, el)) continue;
          const Rgb c = scene.colour(az, el);
          r += c.r;
          g += c.g;
          b += c.b;
        }
      }
      image.at(x, y) = {float(r / (n * n)), float(g / (n * n)), float(b / (n * n))};
    }
  });
  return image;
}

std::vector<int> fisheyePanelCells(const FisheyeCamera& camera, const IndexPanel& panel) {
  const FisheyeModel m = modelOf(camera);
  std::vector<int> cells(size_t(camera.width) * size_t(camera.height), -1);
  forRows(camera.height, 0, [&](int y) {
    for (int x = 0; x < camera.width; ++x) {
      double az = 0, el = 0;
      if (unprojectPoint(m, (x + 0.5) / camera.width, (y + 0.5) / camera.height, az, el))
        cells[size_t(y) * size_t(camera.width) + size_t(x)] = panelCell(panel, az, el);
    }
  });
  return cells;
}

int readPanelInEquirect(const uint8_t* luma, std::ptrdiff_t stride, int width, int height, const IndexPanel& panel) {
  return readPanel(panel, luma, stride, width, height, [&](double az, double el, double& x, double& y) {
    // Inverse of equirectAzimuth in the coordinates clampedLuma expects: at width 4, -135 degrees
    // gives x = 0.5, the centre of pixel 0.
    x = (wrapAzimuth(az) + kPi) / (2.0 * kPi) * width;
    y = (kPi / 2 - el) / kPi * height;
    return true;
  });
}

int readPanelInFisheye(const uint8_t* luma, std::ptrdiff_t stride, const FisheyeCamera& camera,
                       const IndexPanel& panel) {
  const FisheyeModel m = modelOf(camera);
  return readPanel(panel, luma, stride, camera.width, camera.height, [&](double az, double el, double& x, double& y) {
    double u = 0, v = 0;
    projectDirection(m, az, el, u, v);
    x = u * camera.width;
    y = v * camera.height;
    return true;
  });
}

std::vector<bool> panelMask(const std::vector<IndexPanel>& panels, int width, int height) {
  // Neighbouring elements of vector<bool> share storage, so these rows cannot be split over
  // threads as in the renderers.
  std::vector<bool> mask(size_t(width) * size_t(height), false);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (const IndexPanel& p : panels)
        if (panelCell(p, equirectAzimuth(x, width), equirectElevation(y, height)) >= 0) mask[size_t(y) * width + x] = true;
  return mask;
}

double psnr(const RgbImage& a, const RgbImage& b, const std::vector<bool>& mask) {
  if (a.width != b.width || a.height != b.height) return -INFINITY;
  double sum = 0;
  size_t n = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    if (!mask.empty() && !mask[i]) continue;
    const Rgb &p = a.pixels[i], &q = b.pixels[i];
    sum += double(p.r - q.r) * (p.r - q.r) + double(p.g - q.g) * (p.g - q.g) + double(p.b - q.b) * (p.b - q.b);
    n += 3;
  }
  // A mask that leaves no pixel gives the worst score, so an empty comparison cannot pass as a
  // perfect match.
  if (n == 0) return -INFINITY;
  // n counts channels, so sum / n is the mean squared error: a constant difference of 0.1 gives 20
  // dB.
  return sum == 0 ? INFINITY : 10.0 * std::log10(double(n) / sum);
}

}  // namespace vellara::synth
