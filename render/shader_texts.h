// The shader texts that the library keeps in plain form: the camera remap fragment shader
// of the engine here, and the decoder pool's quad vertex and frame fragment shaders from gl/.
#pragma once

#include "gl/frame_texts.h"

namespace vellara {

// Fragment shader of the engine's camera program: remaps one NV12 frame through the
// camera's lookup texture (unit 1; s from alpha/blue, t from green/red as 16-bit values)
// into the angular picture, converting BT.601 limited range to RGB.
inline constexpr char kCameraFragmentText[] =
    "varying vec2 uv;\tuniform sampler2D tex0,tex1,tex2;\tuniform float w,h;\tvoid main (void)\t{\t\tvec4 X = texture2D(tex1,uv);\t\tvec2 st = vec2((256.0*X.a+X.b)/257.,(256.0*X.g+X.r)/257.);\t\tvec4 t0 =  texture2D(tex0,st);\t\tvec4 t1 =  texture2D(tex2,st);\t\tfloat r = 1.164 * (t0.r - 0.062745098) + 1.596 * (t1.g - 0.501960784);\t\tfloat g = 1.164 * (t0.r - 0.062745098) - 0.813 * (t1.g - 0.501960784) - 0.391 * (t1.r - 0.501960784);\t\tfloat b = 1.164 * (t0.r - 0.062745098) + 2.018 * (t1.r - 0.501960784);\t\tgl_FragColor = vec4(r,g,b,1.0);\t}";

}  // namespace vellara
