/*
 * Turns signals into bytes on a pipe. The handler only sets a flag and writes the signal number,
 * and a QSocketNotifier on the read end calls back on the event loop. CatchEarly installs handlers
 * before any watcher exists. A later TUnixSignalWatcher reuses that pipe, while Release instead
 * restores default actions and re-raises the first signal caught.
 */
#include "UnixSignals.h"

#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <unistd.h>

namespace {
volatile int g_writeFd = -1;
volatile sig_atomic_t g_arrived = 0;

// The pipe and handlers of CatchEarly; they stay for the whole process.
int g_earlyFds[2] = {-1, -1};
QList<int> g_earlySignals;

void OnSignal(int sig)
{
    g_arrived = 1;
    const int fd = g_writeFd;
    if (fd < 0) return;
    // One byte per signal, read back as the signal number by the notifier and by Release.
    const unsigned char b = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t n = ::write(fd, &b, 1);
}

bool Catch(int sig, struct sigaction *old)
{
    struct sigaction sa = {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART lets system calls the handler interrupts resume instead of failing with EINTR.
    sa.sa_flags = SA_RESTART;
    return ::sigaction(sig, &sa, old) == 0;
}
} // namespace

namespace UnixSignals {

void CatchEarly(const QList<int> &signalNumbers)
{
    // A second call after a successful one does nothing, not even the unblocking below.
    if (g_earlyFds[0] >= 0) return;
    if (::pipe2(g_earlyFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_earlyFds[0] = g_earlyFds[1] = -1;
    } else {
        g_writeFd = g_earlyFds[1];
        g_earlySignals = signalNumbers;
        for (int sig : signalNumbers)
            Catch(sig, nullptr);
    }
    // The launcher holds these signals back while the program loads; one sent
    // meanwhile is pending and reaches the handler now. Left blocked, they
    // would stay so in every thread and child process.
    sigset_t caught;
    sigemptyset(&caught);
    for (int sig : signalNumbers)
        sigaddset(&caught, sig);
    ::sigprocmask(SIG_UNBLOCK, &caught, nullptr);
}

bool Arrived()
{
    return g_arrived != 0;
}

void Release()
{
    int first = 0;
    if (g_earlyFds[0] >= 0) {
        unsigned char b = 0;
        // Only one byte is read, so only the first signal that arrived is re-raised, and with its
        // default action, since the handlers are reset just below.
        if (::read(g_earlyFds[0], &b, 1) == 1) first = b;
    }
    for (int sig : std::as_const(g_earlySignals))
        ::signal(sig, SIG_DFL);
    g_earlySignals.clear();
    if (first) ::raise(first);
}

} // namespace UnixSignals

struct TUnixSignalWatcher::Saved
{
    std::map<int, struct sigaction> actions;
};

TUnixSignalWatcher::TUnixSignalWatcher(const QList<int> &signalNumbers, std::function<void(int)> onSignal)
    : m_signals(signalNumbers), m_onSignal(std::move(onSignal)), m_saved(std::make_unique<Saved>())
{
    if (g_earlyFds[0] >= 0) {
        m_fds[0] = g_earlyFds[0];
        m_fds[1] = g_earlyFds[1];
    } else {
        if (::pipe2(m_fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
        m_ownsPipe = true;
        g_writeFd = m_fds[1];
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_fds[0], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] {
        unsigned char b = 0;
        while (::read(m_fds[0], &b, 1) == 1)
            if (m_onSignal) m_onSignal(int(b));
    });
    for (int sig : m_signals) {
        // Handlers of signals CatchEarly already catches write into this same shared pipe, so they
        // are left in place and not saved for restoring.
        if (!m_ownsPipe && g_earlySignals.contains(sig)) continue;
        struct sigaction old = {};
        if (Catch(sig, &old)) m_saved->actions[sig] = old;
    }
}

TUnixSignalWatcher::~TUnixSignalWatcher()
{
    for (const auto &[sig, old] : m_saved->actions)
        ::sigaction(sig, &old, nullptr);
    // The notifier goes before the pipe is closed, so it never watches a closed descriptor.
    m_notifier.reset();
    if (!m_ownsPipe) return; // the early pipe keeps catching until the process ends
    g_writeFd = -1;
    for (int fd : m_fds)
        if (fd >= 0) ::close(fd);
}
