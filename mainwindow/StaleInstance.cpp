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
    // our business; one whose environment cannot be read is taken as ours.
    auto sameSession = [&runtime](pid_t pid) {
        const auto other = ProcessEnvironmentValue(pid, QStringLiteral("XDG_RUNTIME_DIR"));
        return !other || *other == runtime;
    };
    return FindStaleInstance(ListProcesses(), ::getpid(), ::getuid(), exe, sameSession);
}
