// What a call prints on the process's standard output, caught in a temporary file: a file
// never fills up, so the call cannot block on its own output however much it prints.
#pragma once

#include <functional>
#include <string>

namespace vellara::host {

// Runs `call` with file descriptor 1 sent to an unnamed temporary file, then gives the
// descriptor back and returns what was written (C stdio and plain writes alike). When no
// temporary file can be made, the call runs uncaught and the result is empty.
std::string captureStandardOutput(const std::function<void()>& call);

}  // namespace vellara::host
