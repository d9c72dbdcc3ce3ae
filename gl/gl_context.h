// What the library asks of the context current on its thread, for callers that make no other
// GL call: loading the entry points, whether there is a context, and whose it is.
#pragma once

namespace vellara {

// Loads GL's entry points for the current context. The loader answers 4 in a context without
// a display after it has loaded every entry point, so its answer is not acted upon.
void loadGlEntryPoints();

// True when a GL context is current on this thread (GL answers a version string only then).
bool glContextCurrent();

// The current context's vendor string, or null without a context.
const char* glVendorString();

}  // namespace vellara
