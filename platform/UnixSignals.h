#pragma once
// Turns Unix signals (SIGTERM, SIGINT, ...) into calls on the main thread,
// through a self-pipe the signal handler writes to.
#include <QList>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace UnixSignals {
// Catches the signals from now on, before any window or event loop exists: a
// signal that comes early waits in the pipe for the watcher that takes it
// over, so the run can still end in order. Then unblocks them: those the
// launcher held back while the program loaded arrive now. Later calls do
// nothing.
void CatchEarly(const QList<int> &signalNumbers);
// True once a caught signal has arrived (read by the start before the loop runs).
bool Arrived();
// Gives the signals caught early their default action back; one that has
// already arrived is raised again.
void Release();
} // namespace UnixSignals

class TUnixSignalWatcher
{
public:
    // One watcher at a time; the previous handlers come back when it ends.
    // After UnixSignals::CatchEarly it reads the early pipe instead (signals
    // already there are delivered once the event loop runs) and leaves the
    // handlers in place when it ends.
    TUnixSignalWatcher(const QList<int> &signalNumbers, std::function<void(int)> onSignal);
    ~TUnixSignalWatcher();
    TUnixSignalWatcher(const TUnixSignalWatcher &) = delete;
    TUnixSignalWatcher &operator=(const TUnixSignalWatcher &) = delete;

private:
    QList<int> m_signals;
    std::function<void(int)> m_onSignal;
    std::unique_ptr<QSocketNotifier> m_notifier;
    int m_fds[2] = {-1, -1};
    bool m_ownsPipe = false;
    struct Saved;
    std::unique_ptr<Saved> m_saved;
};
