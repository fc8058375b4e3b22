#pragma once
// The detail pages under the torrent list: the selected torrent's general
// text and pieces, files, speed chart and peers; the session's logs, chart
// and table; and the switch between the basic and the advanced page view.
// The pages show one torrent at a time (the only selected one); replies for
// any other torrent, or arriving after it was deselected, change nothing.
#include "HistoryChart.h"
#include "WorkQueueUnit.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QStringList>
#include <QTabBar>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class AllPeersModel;
class ConnectedPeersModel;
class FileListModel;
class GridView;
class PiecesPanel;
class QPlainTextEdit;
class QTabWidget;
class ReportListView;
class SessionHistoryModel;
class SpeedChartModel;
class TGetConnectedPeers;
class TGetFullPeerList;
class TTorrent;
class TUpdateStatus;
struct TSessionData;
struct TPiecesRec;

// A tab bar that can refuse a change: a press on a refused tab does nothing
// but report it (no Qt signal can veto a page change).
class TGuardedTabBar : public QTabBar
{
    Q_OBJECT
public:
    using QTabBar::QTabBar;
    // Answers whether moving to index is allowed; unset allows everything.
    std::function<bool(int index)> allowChange;

signals:
    void changeRefused(int index);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
};

// Runs work at most once per interval, from the event loop's idle moments.
// The clock is injectable so the rules can be tested without waiting.
class TIdleThrottle : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<qint64()>; // milliseconds, monotonic

    TIdleThrottle(Clock clock, std::function<int()> interval, std::function<bool()> mayRun,
                  std::function<void()> work, QObject *parent = nullptr);

    // Follows the event dispatcher's "about to block" from now on.
    void AttachToEventDispatcher();
    // One idle moment: when the window may refresh and the interval has passed
    // since the last refresh, marks now and schedules the work (at the next
    // turn of the event loop, so it never runs inside the dispatcher). Returns
    // whether it did.
    bool OnIdle();
    // The last refresh time is also set at session start and at shut-down.
    void Mark() { m_last = m_clock(); }
    std::optional<qint64> LastRefresh() const { return m_last; }
    static Clock SteadyClock();

private:
    Clock m_clock;
    std::function<int()> m_interval;
    std::function<bool()> m_mayRun;
    std::function<void()> m_work;
    std::optional<qint64> m_last;
    bool m_pending = false;
};

// The ribbon's speed gauges: a caption, a position in KB/s and a maximum that
// follows the rate in steps of 100.
struct TSpeedGauge
{
    QString Caption;
    int Maximum = 100;
    int Position = 0;
    // The maximum after a sample of rate KB/s.
    static int NextMaximum(int maximum, double rate);
    void Apply(const QString &caption, double rate);
};

// What the pages need from the window.
struct TDetailServices
{
    std::function<TTorrent *(const QString &hash)> findTorrent;
    std::function<QStringList()> selectedHashes;
    // Takes ownership of the job (queues it on the engine pool).
    std::function<void(TCustomWorkObject *job)> queueJob;
    // The completion of every job: posts it back as its own reply message.
    std::function<TWorkDoneEvent()> reply;
    std::function<bool()> windowVisible;
    std::function<bool()> sessionTimerActive;
    std::function<int()> refreshInterval;
    std::function<void()> updateNavBarCounts;
    // The ribbon's "Session" tab is the active one (diagram buttons).
    std::function<bool()> sessionTabActive;
    // The page switch asks the window for the basic (false) or advanced view.
    std::function<void(bool advanced)> requestView;
    TIdleThrottle::Clock clock;
};

class TDetailPages : public QWidget
{
    Q_OBJECT
public:
    enum Page
    {
        PageAvg,
        PageTorrents,
        PageInfo,
        PageFiles,
        PageSpeed,
        PagePeers,
        PageLogs,
        PageSession,
        PageSwitch,
        PageCount
    };
    enum PeersPage
    {
        AllPeersPage,
        ConnectedPeersPage
    };
    enum LogPage
    {
        SessionLogPage,
        EngineLogPage,
        ApplicationLogPage
    };
    static constexpr int SessionLogMaxLines = 200;
    static constexpr int SessionLogKeptLines = 100;
    // A log larger than this shows only its end.
    static constexpr qint64 LogTailBytes = 1024 * 1024;

    explicit TDetailPages(TDetailServices services, QWidget *parent = nullptr);
    ~TDetailPages() override;

    static QString PageCaption(int page);

    // Pages.
    int ActivePage() const;
    void ShowPage(int page);
    void ShowPeersPage(int inner);
    void ShowLogPage(int inner);
    void ShowSessionLevel(bool table);
    // The basic (false) or advanced (true) set of pages; "Session Info" becomes active.
    void ApplyDetailTabs(bool advanced);
    bool AdvancedView() const { return m_advanced; }
    QString SwitchCaption() const;
    // A press on "Basic View...": toggles the caption and asks for the view.
    void PageSwitchClick();
    // Area, Bar, Column, Line or Pie on the session or the speed chart.
    void SetDiagram(HistoryChart::Kind kind);
    HistoryChart::Kind ActiveDiagram() const;
    // The ribbon tells which of its tabs is in front (the diagrams' chart).
    void SetSessionTabActive(std::function<bool()> active)
    {
        m_services.sessionTabActive = std::move(active);
    }
    // The session grid shows its "Table" level.
    bool SessionTableShown() const;

    // The torrent the pages show: the only selected one, else none.
    QString ShownHash() const { return m_shown; }
    void SelectionChanged();
    void TorrentRemoved(const QString &hash);
    // Before a deletion: the speed chart lets go of the torrent's history.
    void UnbindSpeedChart();
    // After a deletion was asked for: the general text, the peer list and
    // the file list are emptied, the pieces bar repainted.
    void ClearForDeletion();

    // Replies (the window's handlers pass successful jobs here).
    void ApplyInfo(const QString &hash, const QString &text);
    void ApplyFiles(const QString &hash, const QString &text);
    void ApplyPieces(const QString &hash, const TPiecesRec *map);
    void ApplyConnectedPeers(std::unique_ptr<TGetConnectedPeers> job);
    void ApplyFullPeerList(std::unique_ptr<TGetFullPeerList> job);
    // The session's reply: its figures go into the session history's next sample.
    void ApplySessionStatus(const TUpdateStatus &status);
    // A refresh's rows are in: the session history takes its one sample of
    // this refresh, with the rows' payload rates (bytes per second) and the
    // session's latest figures, and the gauges show the same rates.
    void SessionRefreshed(double payloadDown, double payloadUp, const QString &downText,
                          const QString &upText);
    void AppendAlerts(const QString &text);
    // A torrent's status reply was applied: the open page of that torrent follows.
    void TorrentStatusApplied(const QString &hash);
    // The shown torrent's speed chart moves on with every refresh, changed or not.
    void Refreshed(quint32 refresh);

    // The idle refresh: the throttle, and the work it runs.
    TIdleThrottle &Idle() { return *m_idle; }
    void IdleRefresh();

    const TSpeedGauge &DownGauge() const { return m_downGauge; }
    const TSpeedGauge &UpGauge() const { return m_upGauge; }

    // The views, for the window and for tests.
    QTabWidget *Pages() const { return m_pages; }
    TGuardedTabBar *PageBar() const { return m_pageBar; }
    QTabWidget *PeerPages() const { return m_peerPages; }
    QTabWidget *LogPages() const { return m_logPages; }
    QTabWidget *SessionLevels() const { return m_sessionLevels; }
    // The "Torrents" page shows the torrent list's statistics grid.
    void SetTorrentsPage(QWidget *content);
    QWidget *TorrentsPage() const { return m_pageWidgets[PageTorrents]; }
    PiecesPanel *Pieces() const { return m_pieces; }
    QPlainTextEdit *GeneralMemo() const { return m_generalMemo; }
    ReportListView *FileList() const { return m_fileList; }
    FileListModel *Files() const { return m_files.get(); }
    HistoryChart *SpeedChart() const { return m_speedChart; }
    SpeedChartModel *SpeedModel() const { return m_speedModel.get(); }
    ReportListView *AllPeersList() const { return m_allPeersList; }
    AllPeersModel *AllPeers() const { return m_allPeers.get(); }
    GridView *PeersGrid() const { return m_peersGrid; }
    ConnectedPeersModel *ConnectedPeers() const { return m_connectedPeers.get(); }
    QPlainTextEdit *LogMemo() const { return m_logMemo; }
    QPlainTextEdit *EngineLogMemo() const { return m_engineLogMemo; }
    QPlainTextEdit *ApplicationLogMemo() const { return m_appLogMemo; }
    HistoryChart *SessionChart() const { return m_sessionChart; }
    GridView *SessionTable() const { return m_sessionTable; }
    SessionHistoryModel *SessionHistory() const { return m_sessionHistory.get(); }

    static QString EngineLogFileName();
    // The end of a log file (at most LogTailBytes, from a line start); empty
    // when it does not exist.
    static QString ReadLogTail(const QString &fileName, qint64 maxBytes = LogTailBytes);

signals:
    // The user clicked the page control, or the session grid changed its
    // level: the ribbon presses the button of the page now shown.
    void pageControlClicked();

private:
    void Build();
    QWidget *BuildInfoPage();
    QWidget *BuildFilesPage();
    QWidget *BuildPeersPage();
    QWidget *BuildLogsPage();
    QWidget *BuildSessionPage();

    void PageChanged(int page);
    void PeersPageChanged(int inner);
    void LogPageChanged(int inner);
    void ClearFiles();
    void ClearPeers();
    void ClearMemo();
    void ClearTorrentViews();
    void BindSpeedChart();
    void BindSessionViews(bool bind);
    void BindPeersGrid();
    void ReleasePeerBuffers(const QString &hash);
    void FilePriorityChanged(const QString &hash, int fileIndex, int priority);
    void TrimSessionLog();
    TTorrent *ShownTorrent() const;
    void Queue(TCustomWorkObject *job);

    TDetailServices m_services;
    bool m_advanced = true;
    int m_lastPage = PageSession;
    bool m_reverting = false;
    QString m_shown;
    TSpeedGauge m_downGauge;
    TSpeedGauge m_upGauge;

    std::unique_ptr<FileListModel> m_files;
    std::unique_ptr<SpeedChartModel> m_speedModel;
    std::unique_ptr<AllPeersModel> m_allPeers;
    std::unique_ptr<ConnectedPeersModel> m_connectedPeers;
    std::unique_ptr<SessionHistoryModel> m_sessionHistory;
    // The session's latest reply, for the next refresh's sample.
    std::unique_ptr<TSessionData> m_sessionFigures;
    QMetaObject::Connection m_fileCheckHandler;

    QTabWidget *m_pages = nullptr;
    TGuardedTabBar *m_pageBar = nullptr;
    QTabWidget *m_peerPages = nullptr;
    TGuardedTabBar *m_peerBar = nullptr;
    QTabWidget *m_logPages = nullptr;
    TGuardedTabBar *m_logBar = nullptr;
    QTabWidget *m_sessionLevels = nullptr;
    QWidget *m_pageWidgets[PageCount] = {};
    PiecesPanel *m_pieces = nullptr;
    QPlainTextEdit *m_generalMemo = nullptr;
    ReportListView *m_fileList = nullptr;
    HistoryChart *m_speedChart = nullptr;
    ReportListView *m_allPeersList = nullptr;
    GridView *m_peersGrid = nullptr;
    QPlainTextEdit *m_logMemo = nullptr;
    QPlainTextEdit *m_engineLogMemo = nullptr;
    QPlainTextEdit *m_appLogMemo = nullptr;
    HistoryChart *m_sessionChart = nullptr;
    GridView *m_sessionTable = nullptr;
    QWidget *m_sessionTableLevel = nullptr;
    TIdleThrottle *m_idle = nullptr;
};
