/*
 * Walks /proc to list processes with their owner and executable, and picks out other processes of
 * one executable run by the same user. It ends a process with SIGTERM, then SIGKILL. Gone is the
 * shared test of whether a pid has ended: it reaps the pid when it is this process's child and
 * counts zombies as ended.
 */
#include "Processes.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

QList<ProcessEntry> ListProcesses()
{
    QList<ProcessEntry> list;
    const QStringList entries = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &e : entries) {
        bool ok = false;
        const pid_t pid = pid_t(e.toInt(&ok));
        // Only numeric directory names are processes; names such as self fail toInt and are
        // skipped.
        if (!ok || pid <= 0) continue;
        const QString dir = "/proc/" + e;
        struct stat st;
        if (::stat(QFile::encodeName(dir).constData(), &st) != 0) continue;
        ProcessEntry p;
        p.pid = pid;
        p.uid = st.st_uid;
        p.exe = QFileInfo(dir + "/exe").symLinkTarget();
        // A replaced executable reads back with " (deleted)" appended.
        if (p.exe.endsWith(" (deleted)")) p.exe.chop(10);
        list << p;
    }
    return list;
}

QList<pid_t> FindProcessesOf(const QString &exePath)
{
    const QString want = QFileInfo(exePath).canonicalFilePath();
    QList<pid_t> found;
    // A path that cannot be resolved yields no matches, rather than matching every process whose
    // exe read back empty.
    if (want.isEmpty()) return found;
    const pid_t self = ::getpid();
    const uid_t me = ::getuid();
    for (const ProcessEntry &p : ListProcesses())
        if (p.pid != self && p.uid == me && p.exe == want) found << p.pid;
    return found;
}

namespace {
bool Gone(pid_t pid)
{
    // Reap it when it is our own child, so it does not linger as a zombie.
    ::waitpid(pid, nullptr, WNOHANG);
    // ESRCH means no such process; any other error, such as EPERM for another user's process,
    // counts as still alive.
    if (::kill(pid, 0) != 0) return errno == ESRCH;
    // A zombie still answers kill(0); its state letter tells.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray s = stat.readAll();
        const int close = s.lastIndexOf(')');
        if (close > 0 && close + 2 < s.size() && s.at(close + 2) == 'Z') return true;
    }
    return false;
}
} // namespace

bool TerminateProcessGracefully(pid_t pid, int graceMs)
{
    if (pid <= 0 || pid == ::getpid()) return false;
    if (Gone(pid)) return true;
    if (::kill(pid, SIGTERM) != 0 && errno != ESRCH) return false;
    // Polls every 50 ms, so the default 3000 allows 60 checks.
    for (int waited = 0; waited < graceMs; waited += 50) {
        if (Gone(pid)) return true;
        QThread::msleep(50);
    }
    ::kill(pid, SIGKILL);
    // After SIGKILL it waits at most about 2 seconds (40 × 50 ms).
    for (int i = 0; i < 40; ++i) {
        if (Gone(pid)) return true;
        QThread::msleep(50);
    }
    return false;
}
