// The fisheye camera as the rig's project file describes it, with the mapping from a viewing
// direction to a position in the camera's image (the same model the library evaluates after
// reading and centring a .pto image line) and its numerical inverse, from image to direction.
// Written here independently of the library's rig code, so that the two can check each other.
#pragma once

namespace vellara::synth {

constexpr double kPi = 3.14159265358979323846;
constexpr double degrees(double radians) { return radians * 180.0 / kPi; }
constexpr double radians(double degrees) { return degrees * kPi / 180.0; }

// One camera of a .pto project, in the file's own units.
struct FisheyeCamera {
  int width = 480, height = 480;          // pixels ("w", "h")
  double yaw = 0, pitch = 0, roll = 0;    // degrees ("y", "p", "r")
  double hfov = 200;                      // horizontal field of view, degrees ("v")
  double a = 0, b = 0, c = 0;             // lens polynomial ("a", "b", "c")
  double shiftX = 0, shiftY = 0;          // lens centre shift, pixels ("d" right, "e" down)
};

// The model's constants, derived exactly as the project reader and rig preparation derive them:
// the unit of the normalised image plane is half the image's short side; half the horizontal
// field of view reaches the left and right edges.
struct FisheyeModel {
  double yaw, pitch, roll;   // radians
  double angleScale;         // normalised angle per radian off the axis
  double centerU, centerV, scaleU, scaleV;
  double shiftX, shiftY;     // normalised units
  double a, b, c;
  int width, height;
  double risingLimit;        // monotoneLensAngle of these coefficients, kept for the inverse
};

FisheyeModel modelOf(const FisheyeCamera& camera);

// The lens radius for a normalised angle r: r * (((a r + b) r + c) r + (1 - a - b - c)).
double lensRadius(const FisheyeModel& m, double r);
// The largest normalised angle up to which the lens radius grows monotonically (capped at the
// angle of the direction straight behind the camera).
double monotoneLensAngle(const FisheyeModel& m);

// Direction (azimuth, elevation in radians) to texture coordinates (u from the left edge, v from
// the top edge, 0..1 across the image). The unguarded model: any direction gets a (u, v).
void projectDirection(const FisheyeModel& m, double azimuth, double elevation, double& u, double& v);

// Texture coordinates to the direction that the model maps there. False when no direction
// does (the point lies beyond where the lens radius stops growing).
bool unprojectPoint(const FisheyeModel& m, double u, double v, double& azimuth, double& elevation);

// Azimuth brought into (-pi, pi].
double wrapAzimuth(double azimuth);

}  // namespace vellara::synth
