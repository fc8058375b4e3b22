#pragma once
// Another process of this program that no longer listens on the instance
// socket (one that is ending, or hung): found through /proc and, when the user
// agrees, ended.
#include "Processes.h"

#include <QList>
#include <functional>
#include <optional>

// The first entry other than self that runs exe under uid and that
// sameSession accepts; an entry whose executable could not be read never
// matches.
std::optional<pid_t> FindStaleInstance(const QList<ProcessEntry> &processes, pid_t self, uid_t uid,
                                       const QString &exe,
                                       const std::function<bool(pid_t)> &sameSession = {});

// The running system's processes: same executable, same user, and the same
// runtime folder (so the same instance socket) as this process.
std::optional<pid_t> FindStaleInstance();
