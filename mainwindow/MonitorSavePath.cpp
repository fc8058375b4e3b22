#include "MonitorSavePath.h"

#include "ErrorLogUnit.h"
#include "Messages.h"
#include "WindowMessages.h"
#include "WorkQueueUnit.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {
// Bounds how long one wait lasts; the wake descriptor ends it sooner.
constexpr int WaitTimeoutMs = 2500;

constexpr uint32_t WatchMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

} // namespace

TDiskSpace MeasureDiskSpace(const QString &folder)
{
    struct statvfs st
    {
    };
    if (::statvfs(QFile::encodeName(folder).constData(), &st) != 0) return {};
    return {qint64(st.f_blocks) * qint64(st.f_frsize), qint64(st.f_bavail) * qint64(st.f_frsize)};
}

std::optional<int> TLowSpaceRule::Check(const TDiskSpace &space)
{
    if (space.total <= 0 || space.free < 0) return std::nullopt;
    const qint64 share = space.free * 100 / space.total;
    if (share >= m_threshold) return std::nullopt;
    if (m_threshold > FloorThreshold) --m_threshold;
    return int(share);
}

QString LowDiskSpaceText(int share, qint64 freeMB)
{
    return QStringLiteral("Only %1 (%2 MB) of free space is available on disk!")
        .arg(QString::number(share) + QLatin1Char('%'), QString::number(freeMB));
}

TMonitorSavePath::TMonitorSavePath(QObject *target, bool watchSubtree, const QString &folder,
                                   TDiskSpaceQuery space)
    : m_target(target), m_folder(folder), m_watchSubtree(watchSubtree),
      m_space(space ? std::move(space) : TDiskSpaceQuery(MeasureDiskSpace)),
      m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      m_notifyFd(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
{
    setObjectName(QStringLiteral("TMonitorSavePath"));
    // Watching before the thread runs means no change made after the
    // construction can slip by.
    if (m_notifyFd >= 0 && AddWatch(m_folder) && m_watchSubtree) {
        QList<QString> pending{m_folder};
        while (!pending.isEmpty()) {
            const QString dir = pending.takeFirst();
            for (const QString &sub :
                 QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
                const QString path = dir + QLatin1Char('/') + sub;
                if (AddWatch(path)) pending << path;
            }
        }
    }
    start();
}

TMonitorSavePath::~TMonitorSavePath()
{
    Stop();
    if (m_notifyFd >= 0) ::close(m_notifyFd);
    if (m_wakeFd >= 0) ::close(m_wakeFd);
}

bool TMonitorSavePath::AddWatch(const QString &dir)
{
    const int wd = ::inotify_add_watch(m_notifyFd, QFile::encodeName(dir).constData(), WatchMask);
    if (wd >= 0) m_watches.insert(wd, dir);
    return wd >= 0;
}

void TMonitorSavePath::Stop()
{
    requestInterruption();
    if (m_wakeFd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
    }
    wait();
}

void TMonitorSavePath::Post(int msg, std::uintptr_t wparam)
{
    PostWindowMessage(m_target, msg, wparam);
}

void TMonitorSavePath::run()
{
    try {
        Watch();
    } catch (const std::exception &e) {
        ErrorLog().Log("[TMonitorSavePath] %s: %s", ClassNameOf(typeid(e)), QString::fromLocal8Bit(e.what()));
    }
}

void TMonitorSavePath::DiskCheck()
{
    const TDiskSpace space = m_space(m_folder);
    m_total = space.total;
    m_free = space.free;
    const std::optional<int> share = m_rule.Check(space);
    m_threshold = m_rule.Threshold();
    if (share)
        PostWindowMessage(m_target, WM_LOWDISKSPACE, std::uintptr_t(*share),
                          std::uintptr_t(space.free / 1024 / 1024));
}

void TMonitorSavePath::Watch()
{
    // The folder missing or not watchable: end at once, silently.
    if (m_notifyFd < 0 || m_wakeFd < 0 || !m_watches.values().contains(m_folder)) return;

    alignas(inotify_event) char buffer[16 * 1024];
    while (!isInterruptionRequested()) {
        pollfd fds[2] = {{m_notifyFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, WaitTimeoutMs);
        if (isInterruptionRequested()) break;
        if (ready == 0) continue; // time-out
        if (ready < 0) {
            if (errno == EINTR) continue;
            auto *text = new QString(QString::fromLocal8Bit(std::strerror(errno)));
            PostWindowMessage(m_target, WM_WAITFAILED, 0, reinterpret_cast<std::uintptr_t>(text),
                              &DeleteOwned<QString>);
            return;
        }
        if (!(fds[0].revents & POLLIN)) continue;
        bool folders = false, files = false, gone = false;
        for (;;) {
            const ssize_t n = ::read(m_notifyFd, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto *ev = reinterpret_cast<const inotify_event *>(buffer + at);
                at += ssize_t(sizeof(inotify_event) + ev->len);
                if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
                    // A watched folder went away; the monitor ends with its own.
                    if (m_watches.value(ev->wd) == m_folder) gone = true;
                    if (ev->mask & IN_IGNORED) m_watches.remove(ev->wd);
                    continue;
                }
                if (ev->mask & IN_ISDIR) {
                    folders = true;
                    if (m_watchSubtree && (ev->mask & (IN_CREATE | IN_MOVED_TO)) && ev->len > 0)
                        AddWatch(m_watches.value(ev->wd) + QLatin1Char('/') + QFile::decodeName(ev->name));
                } else if (ev->mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)) {
                    files = true;
                }
            }
        }
        if (folders) {
            DiskCheck();
            Post(WM_FOLDERCHANGED1);
        }
        if (files) {
            DiskCheck();
            Post(WM_FOLDERCHANGED2);
        }
        if (gone) return;
    }
}
