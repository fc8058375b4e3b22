// Sessions whose network thread is still winding down after DeleteSession returned.
// Once the resume data is on disk, what is left of a session's end (its torrents,
// sockets and disk threads freed, the trackers told when there is time for that) runs
// on a thread of its own, so the caller's own teardown runs meanwhile.
#pragma once

#include <functional>

namespace ltflat {

// Runs end on a thread of its own (here, when no thread can be started).
void CloseInBackground(std::function<void()> end);
// Returns once every end handed over has run. A new session waits first, so two
// never share the listen port; the library's unloading (the process's end) waits too.
void WaitForClosedSessions();

} // namespace ltflat
