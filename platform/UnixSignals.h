#pragma once
// Turns Unix signals (SIGTERM, SIGINT, ...) into calls on the main thread,
// through a self-pipe the signal handler writes to.
#include <QList>
#include <functional>
#include <memory>

class QSocketNotifier;

class TUnixSignalWatcher
{
public:
    // One watcher at a time; the previous handlers come back when it ends.
    TUnixSignalWatcher(const QList<int> &signalNumbers, std::function<void(int)> onSignal);
    ~TUnixSignalWatcher();
    TUnixSignalWatcher(const TUnixSignalWatcher &) = delete;
    TUnixSignalWatcher &operator=(const TUnixSignalWatcher &) = delete;

private:
    QList<int> m_signals;
    std::function<void(int)> m_onSignal;
    std::unique_ptr<QSocketNotifier> m_notifier;
    int m_fds[2] = {-1, -1};
    struct Saved;
    std::unique_ptr<Saved> m_saved;
};
