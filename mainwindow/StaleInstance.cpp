#include "StaleInstance.h"

#include "ProcessEnvironment.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <unistd.h>

std::optional<pid_t> FindStaleInstance(const QList<ProcessEntry> &processes, pid_t self, uid_t uid,
                                       const QString &exe, const std::function<bool(pid_t)> &sameSession)
{
    if (exe.isEmpty()) return std::nullopt;
    for (const ProcessEntry &p : processes)
        if (p.pid != self && p.uid == uid && !p.exe.isEmpty() && p.exe == exe &&
            (!sameSession || sameSession(p.pid)))
            return p.pid;
    return std::nullopt;
}

std::optional<pid_t> FindStaleInstance()
{
    const QString exe = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A process of another session listens on another socket and is none of
    // our business. Our own user can read the environment of each of its
    // processes except one that is already exiting, which needs no killing.
    // Only an older process can be a stale instance; a younger one may be a
    // child of ours between its fork and its exec (the desktop's helpers are
    // started that way).
    const auto started = ProcessStartTime(::getpid());
    auto sameSession = [&runtime, started](pid_t pid) {
        const auto other = ProcessEnvironmentValue(pid, QStringLiteral("XDG_RUNTIME_DIR"));
        const auto otherStarted = ProcessStartTime(pid);
        return other && *other == runtime && started && otherStarted && *otherStarted < *started;
    };
    return FindStaleInstance(ListProcesses(), ::getpid(), ::getuid(), exe, sameSession);
}
