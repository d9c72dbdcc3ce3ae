// Stopping a stitch from outside: Ctrl-C (SIGINT), SIGTERM, a hang-up (SIGHUP, what a closed
// terminal or a dropped ssh connection sends) and SIGQUIT all ask the frame loop to stop, so
// that the file is finished with the frames so far; a second one of the same ends the program
// at once.
#pragma once

namespace vellara::host {

void installInterruptHandler();
bool interruptRequested();
// The first signal that asked to stop (SIGINT when none did).
int interruptSignal();
// What the program exits with after an interrupted run: 128 + the signal's number, as a shell
// reports a program that the signal ended.
int interruptedExitCode();
// For tests: forget an earlier request.
void clearInterruptRequest();

}  // namespace vellara::host
