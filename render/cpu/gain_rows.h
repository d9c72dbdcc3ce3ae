// Exposure gains inside the CPU renderer's blend: each camera's gathered samples corrected
// before they are weighted and summed, row by row, so that the frame gets no pass of its own.
// Luma rows take each camera's scale and offset; chroma rows take U and V of a camera
// together with the output luma at each chroma sample (the band's luma rows, already drawn).
#pragma once

#include <cstdint>
#include <vector>

#include "exposure/blend_correction.h"
#include "exposure/camera_gains.h"
#include "render/cpu/row_kernels.h"
#include "render/cpu/sample_map.h"

namespace vellara::cpu {

// The corrections of one frame, one per camera; `active` false when every gain is 1.
struct FrameCorrections {
    std::vector<BlendCorrection> cameras;
    bool active = false;
};
// The corrections of the frame's cameras under the gains.
FrameCorrections frameCorrections(const CameraGains& gains, int32_t cameraCount);

// One luma row of runs, as the plain row drawer draws it, each camera's samples corrected.
// `windows` gathers a camera of a run that has windows, `steps` a camera of a seam run that has
// steps (bilinear); either null for the taps.
void drawCorrectedLumaRow(const PlaneBand& band, int row, const SourcePlane* planes, GatherRowFn gather,
                          GatherStepsFn steps, GatherWindowsFn windows, const RowKernels& k, const FrameCorrections& c,
                          uint8_t* dst);

// One chroma row of runs for both planes. lumaRow0 and lumaRow1 are the output's luma rows
// over it (the same row twice at an odd bottom edge), lumaWidth samples long. `gatherUV`
// gathers a camera's U and V in one pass (bilinear), or is null for two gathers; `stepsUV` and
// `windowsUV` likewise for a run that has steps or windows.
void drawCorrectedChromaRow(const PlaneBand& band, int row, const SourcePlane* u, const SourcePlane* v,
                            GatherRowFn gather, GatherRowUVFn gatherUV, GatherStepsUVFn stepsUV,
                            GatherWindowsUVFn windowsUV, const RowKernels& k,
                            const FrameCorrections& c,
                            const uint8_t* lumaRow0, const uint8_t* lumaRow1, int lumaWidth,
                            uint8_t* dstU, uint8_t* dstV);

}  // namespace vellara::cpu
