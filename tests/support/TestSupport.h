#pragma once
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>
#include <functional>

namespace bwtest {
// The temporary folder that holds this test process's HOME and XDG folders.
QString TestRoot();

// Processes events until pred() holds or the time is up; returns pred().
inline bool WaitFor(const std::function<bool()> &pred, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}
} // namespace bwtest

#include <QFile>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace bwtest {
// Leaves what a killed instance leaves behind: a bound socket file that
// nobody listens on. True when the file was made.
inline bool LeaveStaleSocket(const QString &socketPath)
{
    const QByteArray path = QFile::encodeName(socketPath);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.constData(), sizeof(addr.sun_path) - 1);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0;
    ::close(fd);
    return bound;
}
} // namespace bwtest

#include <QDir>
#include <fcntl.h>
#include <sys/file.h>

namespace bwtest {
// An X display number no other test process holds: each number is claimed with
// a lock that lives as long as this process (the kernel drops it if the process
// dies), and numbers whose X lock file exists are skipped. Every call claims a
// new number, so several starts in one test never share a display.
inline QString ReserveDisplayNumber()
{
    constexpr int first = 200, count = 20000;
    const int start = static_cast<int>(::getpid()) % count;
    for (int i = 0; i < count; ++i) {
        const int n = first + (start + i) % count;
        if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n))) continue;
        const QByteArray claim = QFile::encodeName(QDir::tempPath() + QStringLiteral("/bw-display-%1.lock").arg(n));
        const int fd = ::open(claim.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return QString::number(n); // held until exit
        ::close(fd);
    }
    return QString::number(first + start);
}
} // namespace bwtest
