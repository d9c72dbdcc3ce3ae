// The forward lens table: R(r) sampled at r = k / 1023 and made monotone, and its inverse
// search from an image radius back to a normalised angle.
#pragma once

#include "rig/camera_record.h"

namespace vellara {

constexpr double kLensTableStep = 1023.0;  // entries per unit of r: entry 1023 is r = 1

// Fills table[0 .. kLensTableSize) from the coefficients a, b, c.
void buildLensTable(double* table, double a, double b, double c);
void buildLensTable(CameraRecord& record);

// The normalised angle at which the table reaches radius x; 0 for x <= 0 (and for NaN).
double lensAngleForRadius(const double* table, double x);
double lensAngleForRadius(const CameraRecord& record, double x);

}  // namespace vellara
