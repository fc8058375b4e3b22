#pragma once
// The main window: owner of the worker pools, the folders, the window options,
// the tray icon and the reply path. Its implementation is split by area:
//   MainFormCreate.cpp   creation and destruction, options, pools, folders
//   MainFormReplies.cpp  the reply table, the session replies, the refresh tick
//   MainFormShell.cpp    single-instance requests, intake, show/hide, exit
//   MainFormTray.cpp     the tray icon, balloons, sounds
// Later parts (ribbon, navigation bar, torrent list, detail pages) go into the
// hosts of BuildLayout and into files of their own.
#include "MyTrayIconUnit.h"
#include "ReplyDispatch.h"
#include "SessionJobs.h"
#include "TorrentList.h"
#include "WindowOptions.h"

#include <QByteArray>
#include <QMainWindow>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class IPrompts;
class ISoundPlayer;
class QAction;
class QMenu;
class QSplitter;
class TWorkThreadPool;

// What the window uses from outside; tests put fakes here.
struct TMainFormServices
{
    std::function<std::unique_ptr<ITrayBackend>()> makeTray;
    std::shared_ptr<IPrompts> prompts;
    std::shared_ptr<ISoundPlayer> sound;
    std::function<std::unique_ptr<ISessionJobFactory>()> makeSessionJobs;
    // Sees every argument the intake queues ("torrent" or "magnet", text).
    std::function<void(const QString &kind, const QString &text)> intakeObserver;
    int processorCount = 0; // 0: the machine's

    // The real ones, with BRAMBLEWORTH_TEST_* seams read from the environment.
    static TMainFormServices Defaults();
};

class TBrambleworthForm : public QMainWindow
{
    Q_OBJECT

public:
    explicit TBrambleworthForm(TMainFormServices services = TMainFormServices::Defaults(),
                               QWidget *parent = nullptr);
    ~TBrambleworthForm() override;

    // Program-wide state set elsewhere and read at the end of a run.
    bool AbortSessionOnExit = false;
    bool PowerOffWhenDone = false;
    bool FirstShowPending = true;

    static QString TitleFor(const QString &version);
    // Power-off was asked for this run; done by the start routine as its last act.
    bool PowerOffRequested() const;
    QString Title() const { return m_title; }

    // Options as they are now (the actions' states included).
    TWindowOptions Options() const;
    TWindowOptions &MutableOptions() { return m_options; }
    TWebSearchEngines &WebSearchEngines() { return m_engines; }

    TWorkThreadPool *EngineWorkPool() const { return m_engineWorkPool.get(); }
    TWorkThreadPool *SearchWorkPool() const { return m_searchWorkPool.get(); }
    TReplyDispatcher &Replies() { return m_replies; }
    TTorrentList &Torrents() { return m_torrents; }
    TMyTrayIcon &MyTrayIcon() { return *m_tray; }
    QTimer &SessionTimer() { return m_sessionTimer; }
    QAction *Action(const QString &name) const;

    // The first showing and the start switches, as the start routine runs them.
    void StartShown(bool hideSwitch);

    // Tray and window.
    void popOpenHideClick();
    void ShowRequested();
    void ShowTrayBalloon(const QString &title, const QString &text, TBalloonFlags iconKind, bool show);
    void PlayResourceSound(const QString &name);
    void MyTrayIconClick();
    void MyTrayIconMouseMove();
    void MyTrayIconBalloonClick();
    // The session-status reply keeps these current; they feed the tray hint.
    void SetSpeedCaptions(const QString &down, const QString &up);

    // Single-instance requests; the answer is written back when there is one.
    std::optional<quint32> InstanceRequest(quint32 kind, const QByteArray &payload);
    bool WMCopyData(quint32 dataKind, const QByteArray &block);
    void DdeServerConvExecuteMacro(const QStringList &lines);
    bool DdeAttached = false;

    // Intake.
    void QueueAddTorrent(const QString &fileName);
    void QueueAddMagnet(const QString &uri);

    // Exit.
    void popExitClick();

    // Refresh loop and session commands.
    void SessionTimerTimer();
    void SetAlertMask();
    bool SessionPaused = false;
    QString PauseResumeCaption() const { return m_pauseResumeCaption; }
    int PauseResumeImage() const { return m_pauseResumeImage; }

signals:
    // The window has finished its run; the start routine ends the event loop.
    void Closed();

protected:
    void customEvent(QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void changeEvent(QEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void hideEvent(QHideEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dragMoveEvent(QDragMoveEvent *e) override;

private:
    // MainFormCreate.cpp
    void FormCreate();
    void FormDestroy();
    void BuildLayout();
    void CreateActions();
    void ApplyOptions();
    void CollectOptions();
    void ApplyPlacement();
    void MakeFolders();

    // MainFormReplies.cpp
    void RegisterReplies();
    void RouteStandard(int msg, const char *name);
    void WMPauseSession(TJobPtr &job);
    void WMResumeSession(TJobPtr &job);
    void WMActiveLimits(TJobPtr &job);
    void WMDownloadRate(TJobPtr &job);
    void WMUploadRate(TJobPtr &job);
    void WMShutdownBWS();
    void WMShutdownApp();
    void QueueEngineJob(TCustomWorkObject *job);

    // MainFormShell.cpp
    void FormHide();
    bool IsShownNow() const;
    void SendToTray();
    void ShowExplicitly();
    void StopPool(TWorkThreadPool *pool, int endMessage);
    void SessionEnd();
    void WriteShutdownRegistry();

    // MainFormTray.cpp
    void CreateTrayIcon();
    static QIcon ApplicationIcon();

    TMainFormServices m_services;
    TWindowOptions m_options;
    TWebSearchEngines m_engines;
    QString m_title;
    std::unique_ptr<TMyTrayIcon> m_tray;
    QMenu *m_popTray = nullptr;
    QAction *m_popOpenHide = nullptr;
    QAction *m_popExit = nullptr;
    QHash<QString, QAction *> m_actions;
    std::unique_ptr<ISessionJobFactory> m_sessionJobs;
    std::unique_ptr<TWorkThreadPool> m_engineWorkPool;
    std::unique_ptr<TWorkThreadPool> m_searchWorkPool;
    std::unique_ptr<TWorkThreadPool> m_rssWorkPool;
    std::unique_ptr<TWorkThreadPool> m_avgWorkPool;
    TReplyDispatcher m_replies;
    TTorrentList m_torrents;
    QTimer m_sessionTimer;
    QString m_downSpeedCaption = QStringLiteral("D: 0.00 KB/s");
    QString m_upSpeedCaption = QStringLiteral("U: 0.00 KB/s");
    QString m_pauseResumeCaption = QStringLiteral("&Pause Session");
    int m_pauseResumeImage = 90;
    bool m_closeQueryAttached = true;
    bool m_showPending = false;
    bool m_destroyed = false;

    // Hosts the later parts fill.
    QWidget *m_ribbonHost = nullptr;
    QSplitter *m_mainSplitter = nullptr;
    QWidget *m_navBarHost = nullptr;
    QWidget *m_torrentListHost = nullptr;
    QWidget *m_detailPagesHost = nullptr;
};
