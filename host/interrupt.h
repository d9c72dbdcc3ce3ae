// Ctrl-C during a stitch: the first one asks the frame loop to stop, so that the file is
// finished with the frames so far; a second one ends the program at once.
#pragma once

namespace vellara::host {

void installInterruptHandler();
bool interruptRequested();
// For tests: forget an earlier request.
void clearInterruptRequest();

}  // namespace vellara::host
