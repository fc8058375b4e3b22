#include "SessionRegistry.h"

#include <map>
#include <mutex>
#include <shared_mutex>

namespace ltflat {

namespace {
// Every call looks its session up; only creation and deletion change the table.
std::shared_mutex g_mutex;
std::map<int32_t, std::shared_ptr<FlatSession>> g_sessions;
int32_t g_nextId = 1;
} // namespace

int32_t RegisterSession(std::shared_ptr<FlatSession> session)
{
    std::lock_guard lock(g_mutex);
    // Ids are not reused while the table holds them; a stale id simply fails.
    while (g_nextId <= 0 || g_sessions.count(g_nextId))
        g_nextId = g_nextId <= 0 ? 1 : g_nextId + 1;
    int32_t id = g_nextId++;
    g_sessions.emplace(id, std::move(session));
    return id;
}

std::shared_ptr<FlatSession> UnregisterSession(int32_t id)
{
    std::lock_guard lock(g_mutex);
    auto it = g_sessions.find(id);
    if (it == g_sessions.end()) return nullptr;
    auto session = std::move(it->second);
    g_sessions.erase(it);
    return session;
}

SessionCall::SessionCall(int32_t id)
{
    if (id == 0) return;
    std::shared_lock lock(g_mutex);
    auto it = g_sessions.find(id);
    if (it == g_sessions.end()) return;
    m_session = it->second;
    // Counted under the table's lock, so DeleteSession sees every call that got in.
    m_session->EnterCall();
}

SessionCall::~SessionCall()
{
    if (m_session) m_session->LeaveCall();
}

} // namespace ltflat
