// Sessions a library user holds besides the default one: made, looked up and destroyed by
// handle, so that a handle that is not (or no longer) a session is refused, never followed.
#pragma once

#include "api/VellaraEngine.h"
#include "session/session.h"

namespace vellara::api {

VellaraSession* createSessionHandle();
// False for a handle that is not a live session.
bool destroySessionHandle(VellaraSession* handle);
// The session behind a live handle, or null.
Session* sessionOf(VellaraSession* handle);

}  // namespace vellara::api
