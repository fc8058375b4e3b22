#pragma once
// The torrent engine as a table of its C functions. Jobs call the engine only
// through this table, so tests can put a fake engine with the same C header in
// the real one's place. The session handle lives here too: one per process.
#include "LibTorrentFlat.h"
#include "WorkQueueUnit.h"

#include <atomic>
#include <cstdint>
#include <utility>

// The table in use: a fake one when installed, else the linked LibTorrentFlat.so
// (every entry empty when the program was built without it).
const TLibTorrentFlatApi &EngineApi();
// Puts a fake engine in place; nullptr brings the real one back. Only while no
// job runs (tests install it before they queue anything).
void SetEngineApi(const TLibTorrentFlatApi *api);
// True when the real library is linked into this build.
bool RealEngineLinked();

// The session handle (0: no session). Written by the session creation and
// deletion jobs, read by every other job on any worker.
int32_t EngineSession();
// For tests and the deletion job: replaces the handle.
void SetEngineSession(int32_t handle);
// Clears the handle only while it still is handle (a newer session stays).
void ClearEngineSession(int32_t handle);

// Raised when the table lacks the function a job needs (no engine linked).
class EEngineMissing : public Exception
{
public:
    using Exception::Exception;
};

// Calls one function of the table: EngineCall(&TLibTorrentFlatApi::PauseTorrent, s, hash).
template <typename Fn, typename... A> auto EngineCall(Fn TLibTorrentFlatApi::*fn, A &&...args)
{
    const Fn f = EngineApi().*fn;
    if (!f) throw EEngineMissing("The torrent engine library is not loaded");
    return f(std::forward<A>(args)...);
}
