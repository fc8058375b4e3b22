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
