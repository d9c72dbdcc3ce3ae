// Exposure gains inside the CPU renderer's blend: each camera's gathered samples corrected
// before they are weighted and summed, row by row, so that the frame gets no pass of its own.
// Luma rows take each camera's scale and offset; chroma rows take U and V of a camera
// together with the output luma at each chroma sample (the band's luma rows, already drawn).
#pragma once

#include <cstdint>
#include <vector>

#include "exposure/blend_correction.h"
#include "exposure/camera_gains.h"
#include "render/cpu/band_kernels.h"
#include "render/cpu/plain_rows.h"

namespace vellara::cpu {

// The corrections of one frame, one per camera; `active` false when every gain is 1.
struct FrameCorrections {
    std::vector<BlendCorrection> cameras;
    bool active = false;
};
// The corrections of the frame's cameras under the gains.
FrameCorrections frameCorrections(const CameraGains& gains, int32_t cameraCount);

// The output's luma rows over a chroma row (the same row twice at an odd bottom edge),
// `width` samples long.
struct LumaRows {
    const uint8_t* row0;
    const uint8_t* row1;
    int width;
};

// One luma row of runs, as the plain row drawer draws it, each camera's samples corrected;
// a seam with steps reads them one camera at a time.
void drawCorrectedLumaRow(const BandKernels& k, const FrameCorrections& c, const PlaneBand& band, int row,
                          const SourcePlane* planes, uint8_t* dst);

// One chroma row of runs for both planes, each camera's U and V corrected with the output
// luma over them.
void drawCorrectedChromaRow(const BandKernels& k, const FrameCorrections& c, const PlaneBand& band, int row,
                            ChromaPlanes planes, const LumaRows& luma, uint8_t* dstU, uint8_t* dstV);

}  // namespace vellara::cpu
