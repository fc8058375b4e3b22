// The table of live sessions by id, and the guard every entry point holds while it
// uses one, so DeleteSession can wait for calls in flight.
#pragma once

#include "EngineLog.h"
#include "FlatSession.h"

#include <memory>

namespace ltflat {

int32_t RegisterSession(std::shared_ptr<FlatSession> session);
// Takes the session out of the table: new calls fail from now on.
std::shared_ptr<FlatSession> UnregisterSession(int32_t id);

class SessionCall
{
public:
    explicit SessionCall(int32_t id);
    ~SessionCall();
    SessionCall(const SessionCall &) = delete;
    SessionCall &operator=(const SessionCall &) = delete;

    explicit operator bool() const { return m_session != nullptr; }
    FlatSession *operator->() const { return m_session.get(); }
    FlatSession &operator*() const { return *m_session; }

private:
    std::shared_ptr<FlatSession> m_session;
};

// Runs body, turning any exception into the failure value and a log line: a C caller
// must never see one.
template <typename Body> int32_t Guarded(const char *what, int32_t failure, Body &&body)
{
    try {
        return body();
    } catch (const std::exception &e) {
        Logf("%s failed: %s", what, e.what());
    } catch (...) {
        Logf("%s failed", what);
    }
    return failure;
}

} // namespace ltflat
