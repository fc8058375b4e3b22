#include "UnixSignals.h"

#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <unistd.h>

namespace {
volatile int g_writeFd = -1;

void OnSignal(int sig)
{
    const int fd = g_writeFd;
    if (fd < 0) return;
    const unsigned char b = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t n = ::write(fd, &b, 1);
}
} // namespace

struct TUnixSignalWatcher::Saved
{
    std::map<int, struct sigaction> actions;
};

TUnixSignalWatcher::TUnixSignalWatcher(const QList<int> &signalNumbers, std::function<void(int)> onSignal)
    : m_signals(signalNumbers), m_onSignal(std::move(onSignal)), m_saved(std::make_unique<Saved>())
{
    if (::pipe2(m_fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    g_writeFd = m_fds[1];
    m_notifier = std::make_unique<QSocketNotifier>(m_fds[0], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] {
        unsigned char b = 0;
        while (::read(m_fds[0], &b, 1) == 1)
            if (m_onSignal) m_onSignal(int(b));
    });
    for (int sig : m_signals) {
        struct sigaction sa = {};
        sa.sa_handler = OnSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        struct sigaction old = {};
        if (::sigaction(sig, &sa, &old) == 0) m_saved->actions[sig] = old;
    }
}

TUnixSignalWatcher::~TUnixSignalWatcher()
{
    for (const auto &[sig, old] : m_saved->actions)
        ::sigaction(sig, &old, nullptr);
    g_writeFd = -1;
    m_notifier.reset();
    for (int fd : m_fds)
        if (fd >= 0) ::close(fd);
}
