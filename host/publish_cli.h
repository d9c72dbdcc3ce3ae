// The publishing options on a stitching command's command line.
#pragma once

#include <CLI/CLI.hpp>

#include "host/publish_options.h"

namespace vellara::host {

// Adds --exposure, --marks, --nadir and --nadir-size; returns --nadir-size's option, whose
// count says whether it was given (its value lands in `nadirSize`).
CLI::Option* addPublishOptions(CLI::App& cmd, RawPublishArguments& raw, double& nadirSize);

}  // namespace vellara::host
