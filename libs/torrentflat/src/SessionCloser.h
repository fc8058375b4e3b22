// Sessions whose network thread is still winding down after DeleteSession returned.
// Once the resume data is on disk, what is left of a session's end (its torrents,
// sockets and disk threads freed, the trackers told when there is time for that) is
// waited for on a thread of its own, so the caller's own teardown runs meanwhile.
#pragma once

#include <libtorrent/session.hpp>

#include <functional>

namespace ltflat {

// done runs on the closing thread once the session has ended.
void CloseInBackground(lt::session_proxy proxy, std::function<void()> done);
// Returns once every session handed over has ended. A new session waits first, so two
// never share the listen port; the library's unloading (the process's end) waits too.
void WaitForClosedSessions();

} // namespace ltflat
