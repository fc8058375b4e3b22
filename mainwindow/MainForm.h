#pragma once
// The main window: the layout, the window's own events and one object per
// area (areas/) sharing the window context. See README.md for where a new
// feature goes.
//   MainFormCreate.cpp   creation and destruction, layout, options, folders
//   MainFormReplies.cpp  the reply routes the window keeps
//   MainFormShell.cpp    single-instance requests, show/hide, drops, close
//   MainFormSession.cpp  the session area's making and what it tells the window
#include "AntivirusArea.h"
#include "AssociationArea.h"
#include "CommandsArea.h"
#include "DetailsArea.h"
#include "FeedsArea.h"
#include "IntakeArea.h"
#include "ListArea.h"
#include "MonitorArea.h"
#include "NavBarArea.h"
#include "OptionsArea.h"
#include "RatesArea.h"
#include "ReplyDispatch.h"
#include "RibbonArea.h"
#include "SavePathArea.h"
#include "ScheduleArea.h"
#include "ServicesArea.h"
#include "SessionArea.h"
#include "SessionJobs.h"
#include "TrayArea.h"
#include "WebArea.h"
#include "WindowContext.h"
#include "WindowOptions.h"

#include <QByteArray>
#include <QDateTime>
#include <QMainWindow>
#include <QSet>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QSplitter;
class QStackedWidget;
class TInfoTips;
class TWorkThreadPool;

class TBrambleworthForm : public QMainWindow
{
    Q_OBJECT

public:
    explicit TBrambleworthForm(TMainFormServices services = TMainFormServices::Defaults(),
                               QWidget *parent = nullptr);
    ~TBrambleworthForm() override;

    static QString TitleFor(const QString &version);
    // Power-off was asked for this run; done by the start routine as its last act.
    bool PowerOffRequested() const;
    QString Title() const { return m_context.Title(); }

    // Options as they are now (the actions' states included).
    TWindowOptions Options() const;
    TWindowOptions &MutableOptions() { return m_context.Options(); }
    TWebSearchEngines &WebSearchEngines() { return m_context.WebSearchEngines(); }
    TWindowContext &Context() { return m_context; }

    TWorkThreadPool *EngineWorkPool() const { return m_context.EnginePool(); }
    TWorkThreadPool *SearchWorkPool() const { return m_context.SearchPool(); }
    TReplyDispatcher &Replies() { return m_context.Replies(); }
    QTimer &SessionTimer() { return m_context.SessionTimer(); }
    QAction *Action(const QString &name) const;

    // The areas, for the start routine and the tests.
    TTrayArea &Tray() { return *m_tray; }
    TListArea &List() { return *m_list; }
    TMonitorArea &Monitor() { return *m_monitor; }
    TAssociationArea &Association() { return *m_association; }
    TScheduleArea &Schedule() { return *m_schedule; }
    TOptionsArea &OptionsPage() { return *m_optionsPage; }
    TDetailsArea &Details() { return *m_details; }
    TNavBarArea &Navigation() { return *m_navigation; }
    TIntakeArea &Intake() { return *m_intake; }
    TSessionArea &Session() { return *m_session; }
    TRibbonArea &Ribbon() { return *m_ribbon; }
    // The browser panel's host, in front while the Internet tab is.
    QWidget *BrowserHost() const { return m_browserHost; }

    // The first showing and the start switches, as the start routine runs them.
    void StartShown(bool hideSwitch);
    // After the splash's first showing: a show asked for meanwhile is honoured.
    void FirstShowingDone();

    // Tray and window.
    void popOpenHideClick();
    void ShowRequested();

    // Single-instance requests; the answer is written back when there is one.
    std::optional<quint32> InstanceRequest(quint32 kind, const QByteArray &payload);
    bool WMCopyData(quint32 dataKind, const QByteArray &block);
    void DdeServerConvExecuteMacro(const QStringList &lines);

    // The torrent and file commands (Ctrl+F: the web search window).
    TCommandsArea &Commands() { return *m_commands; }
    void hotSearchClick() { m_commands->hotSearchClick(); }

    // Exit (the session area's).
    void popExitClick();

    // Session commands.
    QString PauseResumeCaption() const { return m_pauseResumeCaption; }
    int PauseResumeImage() const { return m_pauseResumeImage; }

    // Rate limits and session commands.
    TRatesArea &Rates() { return *m_rates; }

    TAntivirusArea &Antivirus() { return *m_antivirus; }
    TSavePathArea &SavePaths() { return *m_savePaths; }
    TServicesArea &VendorServices() { return *m_services; }
    TWebArea &Web() { return *m_web; }
    TFeedsArea &FeedReader() { return *m_feeds; }
signals:
    // The window has finished its run; the start routine ends the event loop.
    void Closed();
    void torrentSelectionChanged();
    void torrentRemoved(const QString &hash);

protected:
    void customEvent(QEvent *e) override;
    bool event(QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void changeEvent(QEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void hideEvent(QHideEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dragMoveEvent(QDragMoveEvent *e) override;
    void dropEvent(QDropEvent *e) override;
    // Files dropped on the window or on one of its lists: the torrent files
    // among them are added, last first, while the session runs.
    void DropFiles(const QList<QUrl> &urls);

private:
    // MainFormCreate.cpp
    void FormCreate();
    void FormDestroy();
    static constexpr int DesignWidth = 1500;
    static constexpr int DesignHeight = 900;
    void BuildLayout();
    void PrepareBrowserSurface();
    void CreateActions();
    void ApplyOptions();
    void CollectOptions();
    void ApplyPlacement();
    void MakeFolders();
    void LoadSessionLimitHints();

    // MainFormReplies.cpp
    void RegisterReplies();
    void WMActiveLimits(TJobPtr &job);
    void WMDownloadRate(TJobPtr &job);
    void WMUploadRate(TJobPtr &job);

    // MainFormSession.cpp
    void BuildSessionArea();
    void SessionPausedChanged(bool paused);

    // MainFormShell.cpp
    void FormHide();
    void FitFrameToWorkArea();
    bool IsShownNow() const;
    void SendToTray();
    void ShowExplicitly();

    // The torrent and file commands' area, made with the reply routes.
    void BuildTorrentCommands();
    void RegisterCommandReplies();
    void BuildRibbon();

    // The pause/resume toggle follows m_pauseResumeCaption and m_pauseResumeImage.
    void SyncPauseResumeButton();

    TWindowContext m_context;
    std::unique_ptr<TTrayArea> m_tray;
    std::unique_ptr<TListArea> m_list;
    std::unique_ptr<TMonitorArea> m_monitor;
    std::unique_ptr<TAssociationArea> m_association;
    std::unique_ptr<TAntivirusArea> m_antivirus;
    std::unique_ptr<TSavePathArea> m_savePaths;
    std::unique_ptr<TServicesArea> m_services;
    std::unique_ptr<TScheduleArea> m_schedule;
    std::unique_ptr<TOptionsArea> m_optionsPage;
    std::unique_ptr<TDetailsArea> m_details;
    std::unique_ptr<TNavBarArea> m_navigation;
    std::unique_ptr<TIntakeArea> m_intake;
    std::unique_ptr<TSessionArea> m_session;
    std::unique_ptr<TWebArea> m_web;
    std::unique_ptr<TFeedsArea> m_feeds;
    std::unique_ptr<TCommandsArea> m_commands;
    std::unique_ptr<TRatesArea> m_rates;
    std::unique_ptr<TRibbonArea> m_ribbon;

    QString m_pauseResumeCaption = QStringLiteral("&Pause Session");
    int m_pauseResumeImage = 90;
    bool m_showPending = false;
    bool m_destroyed = false;
    // The window's place when it went to the tray; see SendToTray.
    struct TTrayPlacement
    {
        QRect normal;
        bool maximized = false;
    };
    std::optional<TTrayPlacement> m_trayPlacement;
    bool m_maximizeWhenActive = false;
    bool m_fitFrameToWorkArea = false;
    TInfoTips *m_infoTips = nullptr;

    // The hosts the areas build into.
    QWidget *m_ribbonHost = nullptr;
    QStackedWidget *m_clientStack = nullptr;
    QSplitter *m_mainSplitter = nullptr;
    QSplitter *m_torrentsSplitter = nullptr;
    QWidget *m_browserHost = nullptr;
    QWidget *m_statusHost = nullptr;
    QWidget *m_navBarHost = nullptr;
    QWidget *m_torrentListHost = nullptr;
    QWidget *m_detailPagesHost = nullptr;
};
