// The live sessions by handle.
#include "api/session_handles.h"

#include <memory>
#include <mutex>
#include <unordered_map>

namespace vellara::api {
namespace {

struct Registry {
    std::mutex mutex;
    std::unordered_map<VellaraSession*, std::unique_ptr<Session>> live;
};

// Never destroyed: a session still held at exit is the process's to end, as the default one.
Registry& registry() {
    static Registry* const r = new Registry();
    return *r;
}

}  // namespace

VellaraSession* createSessionHandle() {
    auto session = std::make_unique<Session>();
    auto* handle = reinterpret_cast<VellaraSession*>(session.get());
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.live.emplace(handle, std::move(session));
    return handle;
}

bool destroySessionHandle(VellaraSession* handle) {
    std::unique_ptr<Session> doomed;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        auto it = r.live.find(handle);
        if (it == r.live.end()) return false;
        doomed = std::move(it->second);
        r.live.erase(it);
    }
    // Outside the lock: ending an encoder or the readers may take a while.
    doomed.reset();
    return true;
}

Session* sessionOf(VellaraSession* handle) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.live.find(handle);
    return it == r.live.end() ? nullptr : it->second.get();
}

}  // namespace vellara::api
