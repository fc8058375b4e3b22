#pragma once
// What the main window and its areas use from outside; tests put fakes here.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class IBWAssociate;
class ICreateTorrentPrompts;
class IMediaBackend;
class IPrompts;
class ISessionJobFactory;
class ISoundPlayer;
class ITrayBackend;
class TCustomWorkObject;
class TLogindInhibitor;
struct TDiskSpace;

struct TMainFormServices
{
    std::function<std::unique_ptr<ITrayBackend>()> makeTray;
    std::shared_ptr<IPrompts> prompts;
    std::shared_ptr<ISoundPlayer> sound;
    std::function<std::unique_ptr<ISessionJobFactory>()> makeSessionJobs;
    // Sees every argument the intake queues ("torrent" or "magnet", text).
    std::function<void(const QString &kind, const QString &text)> intakeObserver;
    int processorCount = 0; // 0: the machine's
    // Sees every job the window queues on the engine pool, in queue order.
    std::function<void(const TCustomWorkObject &job)> engineJobObserver;
    // Gets the torrent list's rows as text after every refresh tick (one line
    // per row, the cells separated by tabs, hash first).
    std::function<void(const QStringList &rows)> listObserver;
    // Pickers and questions of the create-torrent window; empty: Qt's dialogs.
    std::shared_ptr<ICreateTorrentPrompts> createTorrentPrompts;
    // Opens a folder on the desktop; unset: the desktop's file manager.
    std::function<void(const QString &folder)> openFolder;
    // Save-folder monitor: the free-space query; unset: the file system's.
    std::function<TDiskSpace(const QString &folder)> diskSpace;

    // Schedule and shell integration. Unset: the local time, and the
    // in-process helper over the user's desktop entries.
    std::function<QDateTime()> clock;
    std::function<std::unique_ptr<IBWAssociate>()> makeAssociate;
    // The media player windows' player; unset: Qt Multimedia. And where their
    // creation failure is shown; unset: a centred error box.
    std::function<std::unique_ptr<IMediaBackend>()> makeMediaBackend;
    std::function<void(const QString &text)> showMediaPlayerError;
    // logind's power-off announcement runs the exit; unset: none is heard.
    std::shared_ptr<TLogindInhibitor> shutdownInhibitor;

    // The real ones, with BRAMBLEWORTH_TEST_* seams read from the environment.
    static TMainFormServices Defaults();
};
