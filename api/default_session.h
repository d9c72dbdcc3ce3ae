// The process-wide session behind the exports that take none.
#pragma once

#include "session/session.h"

namespace vellara::api {

// Made on first use and never destroyed: its GL names belong to contexts that may be gone when
// the process ends, so nothing of it is released at exit.
Session& defaultSession();

}  // namespace vellara::api
