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
