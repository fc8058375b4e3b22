#pragma once
// The process list through /proc: other processes of the same executable
// and the same user, and their termination.
#include <QList>
#include <QString>
#include <sys/types.h>

struct ProcessEntry
{
    pid_t pid = 0;
    uid_t uid = 0;
    QString exe; // resolved executable path; empty when it cannot be read
};

QList<ProcessEntry> ListProcesses();

// Other running processes of this user whose executable is exePath.
QList<pid_t> FindProcessesOf(const QString &exePath);

// SIGTERM, then SIGKILL when the process has not ended within graceMs.
// True once the process is gone.
bool TerminateProcessGracefully(pid_t pid, int graceMs = 3000);
