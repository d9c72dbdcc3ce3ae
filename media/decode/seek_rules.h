// The corrections after a position request, as pure single-precision rules. Positioning
// lands on the key frame at or before t; the decoder then decides from the first frame it
// reads (time f, duration d) whether it holds the frame at t, must position again, or must
// read forward.
#pragma once

namespace vellara::decode {

enum class SeekStep {
    PositionAgain,  // the frame read lies about a frame or more after t
    AtFrame,        // the frame read is the one just before t's frame: nothing more to read
    ReadForward,    // read on (without uploading) until the frame at t
};

// With p = f - d and h = d / 2: PositionAgain when h > |p - t| or p > t; AtFrame when
// h > |(d + p) - t|; else ReadForward.
SeekStep seekStepAfterFirstFrame(float f, float d, float t);

// Whether the forward reading stops at a frame of time g and duration d: at the first frame
// after t - d/2 (which is the frame within half a frame of t wherever one exists, and still
// stops for a t exactly between two frames), or when no frame came (g < 0).
bool forwardReadStops(float g, float d, float t);

}  // namespace vellara::decode
