// The GL pass's lookup textures of a rig: building them, holding them in the GlEngine,
// letting go of them with the rig, and the upload of one (the words come from
// rig/remap_texels.h).
#pragma once

#include <cstdint>
#include <vector>

#include "gl/gl_handles.h"
#include "render/gl_engine.h"
#include "rig/output_marks.h"
#include "rig/rig_store.h"

namespace vellara {

// Uploads 2048 × 2048 words into `texture` as GL_RGBA / GL_UNSIGNED_BYTE with linear
// filtering and edge clamping; the texture stays bound to GL_TEXTURE_2D.
void uploadRemapTexture(uint32_t texture, const uint32_t* words);

// Computes and uploads the lookup texture of every camera of the prepared rig, deletes those
// of an earlier call, and writes each name into its record's `remapTexture`. Needs a current
// GL context; throws std::bad_alloc when the words' buffer cannot be had (the rig then has
// no textures). `zeroBands`: the rows of 63-72 degrees hold the word 0 (the output's zero
// bands mark).
void buildRemapTextures(GlEngine& gl, RigStore& rig, bool zeroBands);

// Deletes the lookup textures (in reverse order; needs the context they were made in) and
// zeroes the records' names. The rig calls it before every release of its records.
void releaseRemapTextures(GlEngine& gl, RigStore& rig);

// The lookup textures of the rig's cameras, one per record in index order: owned by `gl`
// from now on, each name written into its record's `remapTexture`, and released with the
// rig. Textures of an earlier call are deleted first. A count other than `cameraCount`
// installs nothing.
void installRemapTextures(GlEngine& gl, RigStore& rig, std::vector<Texture> textures);

// True once the rig has its lookup textures (a rig of no camera needs none).
bool remapTexturesInstalled(const GlEngine& gl, const RigStore& rig);

// eng_load on the GL renderer: loadRig (rig/rig_load.h), building the lookup textures before
// the rig is called prepared when a GL context is current (without one the first frame
// render builds them, and the CPU renderer needs none); a failed build refuses the rig.
// `marks.bands`: the lookup textures made here hold the zero bands.
int32_t loadRigWithTextures(GlEngine& gl, RigStore& rig, const char* path, int32_t count,
                            int32_t* order, const OutputMarks& marks = OutputMarks{});

}  // namespace vellara
