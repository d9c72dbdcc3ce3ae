// The process-wide session behind the exports that take none.
#include "api/default_session.h"

namespace vellara::api {

Session& defaultSession() {
    static Session* const session = new Session();
    return *session;
}

}  // namespace vellara::api
