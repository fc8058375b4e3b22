#pragma once
// One variable of another process's environment, read from /proc.
#include <QString>
#include <optional>
#include <sys/types.h>

// nullopt when the environment cannot be read (another user, a gone process)
// or does not hold the variable.
std::optional<QString> ProcessEnvironmentValue(pid_t pid, const QString &name);

// When the process started, in clock ticks since boot; nullopt when it cannot
// be read.
std::optional<quint64> ProcessStartTime(pid_t pid);
