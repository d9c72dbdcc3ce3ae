// The engine's GL objects and settings in a GlEngine: built by engineInit, released by
// engineClean, read by the render pass and the overlays.
#pragma once

#include <cstdint>

#include "render/gl_engine.h"
#include "rig/rig_store.h"

namespace vellara {

inline EngineSettings& engineSettings(GlEngine& gl) { return gl.settings; }
inline const EngineSettings& engineSettings(const GlEngine& gl) { return gl.settings; }

// The engine's objects, or null when the engine is not ready (before init, after clean).
inline EngineObjects* engineObjects(const GlEngine& gl) { return gl.objects.get(); }

// The form that the next engineInit builds; single weight unless chosen otherwise.
inline void setBlendForm(GlEngine& gl, BlendForm form) { gl.form = form; }
inline BlendForm blendForm(const GlEngine& gl) { return gl.form; }

// Builds every object and the GL state the passes rely on. Over a ready engine or a loaded
// rig it releases those first, so nothing leaks.
void engineInit(GlEngine& gl, RigStore& rig);

// Stores the output size; no GL call, any time.
void engineSetInOutput(GlEngine& gl, int32_t width, int32_t height);

// Releases the rig (with its lookup textures) and every engine object. A second call finds
// nothing and does nothing.
void engineClean(GlEngine& gl, RigStore& rig);

}  // namespace vellara
