// The plain shader texts of the decoder pool's frame draw: a quad turned by "m" with texture
// coordinates from "mm", showing one NV12 frame (luma on unit 0, chroma on unit 1) as RGB.
#pragma once

namespace vellara {

// Vertex shader of the decoder pool: clip position m*vin, uv from mm*(x, y, w).
inline constexpr char kQuadVertexText[] =
    "\tattribute vec4 vin;\tvarying vec2 uv;\tuniform mat4 m;\tuniform mat3 mm;\tvoid main(void)\t{\t\tuv = (mm * vin.xyw).xy;\t\tgl_Position = m*vin;\t}";

// Fragment shader of the decoder pool: luma on unit 0, chroma on unit 1, BT.601 to RGB.
inline constexpr char kFrameFragmentText[] =
    "varying vec2 uv;\tuniform sampler2D tex0,tex1;\tvoid main (void)\t{\t\tvec4 t0 =  texture2D(tex0,uv);\t\tvec4 t1 =  texture2D(tex1,uv);\t\tfloat r = 1.164 * (t0.r - 0.062745098) + 1.596 * (t1.g - 0.501960784);\t\tfloat g = 1.164 * (t0.r - 0.062745098) - 0.813 * (t1.g - 0.501960784) - 0.391 * (t1.r - 0.501960784);\t\tfloat b = 1.164 * (t0.r - 0.062745098) + 2.018 * (t1.r - 0.501960784);\t\tgl_FragColor = vec4(r,g,b,1.0);\t}";

}  // namespace vellara
