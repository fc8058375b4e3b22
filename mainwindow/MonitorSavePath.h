#pragma once
// The save-folder monitor: a thread that watches the default download folder
// for files and folders being created, deleted or renamed, measures the free
// space of its file system after each change, and warns the main window when
// the free share falls below a threshold. The threshold starts at 20 % and
// drops one point per warning down to 10 %, so the user is warned once per
// lost point rather than at every change. The thread only posts messages to
// its target; it never touches the target's objects.
#include <QHash>
#include <QString>
#include <QThread>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

// -1 for a value that could not be read.
struct TDiskSpace
{
    qint64 total = -1;
    qint64 free = -1; // available to the user
};
using TDiskSpaceQuery = std::function<TDiskSpace(const QString &folder)>;

// The file system holding folder, by statvfs.
TDiskSpace MeasureDiskSpace(const QString &folder);

// The warning rule on its own: Check answers the free share in per cent when
// a warning is due, and lowers the threshold.
class TLowSpaceRule
{
public:
    static constexpr qint64 StartThreshold = 20;
    static constexpr qint64 FloorThreshold = 10;

    std::optional<int> Check(const TDiskSpace &space);
    qint64 Threshold() const { return m_threshold; }

private:
    qint64 m_threshold = StartThreshold;
};

// "Only 12% (2048 MB) of free space is available on disk!"
QString LowDiskSpaceText(int share, qint64 freeMB);

class TMonitorSavePath : public QThread
{
    Q_OBJECT
public:
    // Starts at once; the folder is watched before the constructor returns. target receives WM_LOWDISKSPACE
    // (share, free MB), WM_FOLDERCHANGED1 (folder names), WM_FOLDERCHANGED2 (file names) and WM_WAITFAILED
    // (lparam: an owned QString).
    TMonitorSavePath(QObject *target, bool watchSubtree, const QString &folder,
                     TDiskSpaceQuery space = MeasureDiskSpace);
    // Stops and waits.
    ~TMonitorSavePath() override;

    // Tells the thread to end and waits for it; nothing is posted afterwards.
    void Stop();
    QString Folder() const { return m_folder; }
    bool WatchSubtree() const { return m_watchSubtree; }
    qint64 Threshold() const { return m_threshold.load(); }
    qint64 TotalSize() const { return m_total.load(); }
    qint64 FreeSpace() const { return m_free.load(); }

protected:
    void run() override;

private:
    bool AddWatch(const QString &dir);
    void Watch();
    void DiskCheck();
    void Post(int msg, std::uintptr_t wparam = 0);

    QObject *const m_target;
    const QString m_folder;
    const bool m_watchSubtree;
    const TDiskSpaceQuery m_space;
    TLowSpaceRule m_rule; // the thread's own
    std::atomic<qint64> m_threshold{TLowSpaceRule::StartThreshold};
    std::atomic<qint64> m_total{-1};
    std::atomic<qint64> m_free{-1};
    int m_wakeFd = -1;             // an eventfd that ends the wait at once
    int m_notifyFd = -1;           // inotify; -1 when the folder cannot be watched
    QHash<int, QString> m_watches; // watch descriptor -> folder; the thread's once started
};
