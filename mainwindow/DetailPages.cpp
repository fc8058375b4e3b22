#include "DetailPages.h"

#include "DetailWidgets.h"
#include "EngineRecords.h"
#include "ErrorLogUnit.h"
#include "FileListModel.h"
#include "GlobalUnit.h"
#include "HistoryModels.h"
#include "ImageLists.h"
#include "Messages.h"
#include "PeerModels.h"
#include "SpecialFolders.h"
#include "TorrentListView.h"
#include "engine/SessionJobsUnit.h"
#include "engine/TorrentJobsUnit.h"
#include "engine/TorrentUnit.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QStyle>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#ifdef BW_HAVE_GEOIP
#include <GeoIP.h>
#endif
#include <cmath>

namespace {
const char *const PageCaptions[TDetailPages::PageCount] = {
    "AVG Module",    "Torrents",     "Torrent Info", "Torrent Files", "Torrent Speed",
    "Torrent Peers", "Session Logs", "Session Info", "Basic View...",
};
// The pages' own names, which also name their pictures.
const char *const PageSheetNames[TDetailPages::PageCount] = {
    "cxTabSheet13", "cxTabSheet0", "cxTabSheet1", "cxTabSheet2", "cxTabSheet3",
    "cxTabSheet4",  "cxTabSheet5", "cxTabSheet6", "cxTabSheet9",
};
// The engine numbers a peer's flag by its country database's id.
QString CountryCodeOfFlag(int flag)
{
#ifdef BW_HAVE_GEOIP
    if (flag > 0 && unsigned(flag) < GeoIP_num_countries())
        if (const char *code = GeoIP_code_by_id(flag)) return QString::fromLatin1(code);
#else
    (void)flag;
#endif
    return {};
}

const QString BasicViewCaption = QStringLiteral("Basic View...");
const QString AdvancedViewCaption = QStringLiteral("Advanced View...");

// A page control whose tab bar can refuse a change.
class TPageControl : public QTabWidget
{
public:
    explicit TPageControl(TGuardedTabBar *bar, QWidget *parent = nullptr) : QTabWidget(parent)
    {
        setTabBar(bar);
    }
};

QPlainTextEdit *MakeMemo(const QString &name, QWidget *parent)
{
    auto *m = new QPlainTextEdit(parent);
    m->setObjectName(name);
    m->setReadOnly(true);
    m->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Nobody edits these, and the history would keep every line the logs
    // trim away.
    m->setUndoRedoEnabled(false);
    return m;
}

void CaretToEnd(QPlainTextEdit *memo)
{
    // By position, not by moving: a move lays out the block it leaves, and a
    // log that is not on screen needs no layout at each refresh.
    QTextCursor c = memo->textCursor();
    c.setPosition(std::max(0, memo->document()->characterCount() - 1));
    memo->setTextCursor(c);
}

// What a page change empties of the torrent views the new page does not show.
struct ClearingRule
{
    bool files;
    bool peers;
    bool memo;
};
ClearingRule RuleFor(int page)
{
    switch (page) {
    case TDetailPages::PageInfo:
        return {true, true, false};
    case TDetailPages::PageFiles:
        return {false, true, true};
    case TDetailPages::PagePeers:
        return {true, false, true};
    default:
        return {true, true, true};
    }
}
} // namespace

// ---------------------------------------------------------------------------

void TGuardedTabBar::mousePressEvent(QMouseEvent *event)
{
    const int index = tabAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index >= 0 && index != currentIndex() && allowChange &&
        !allowChange(index)) {
        event->accept();
        emit changeRefused(index);
        return;
    }
    QTabBar::mousePressEvent(event);
}

void TGuardedTabBar::wheelEvent(QWheelEvent *event)
{
    // Scrolling over the tabs would walk through every page and run each
    // page's clearing; pages change by click or keyboard only.
    event->ignore();
}

// ---------------------------------------------------------------------------

TIdleThrottle::TIdleThrottle(Clock clock, std::function<int()> interval, std::function<bool()> mayRun,
                             std::function<void()> work, QObject *parent)
    : QObject(parent), m_clock(clock ? std::move(clock) : SteadyClock()), m_interval(std::move(interval)),
      m_mayRun(std::move(mayRun)), m_work(std::move(work))
{
}

TIdleThrottle::Clock TIdleThrottle::SteadyClock()
{
    // QElapsedTimer never wraps, unlike a 32-bit tick count.
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    return [timer] { return timer->elapsed(); };
}

void TIdleThrottle::AttachToEventDispatcher()
{
    if (auto *d = QAbstractEventDispatcher::instance())
        connect(d, &QAbstractEventDispatcher::aboutToBlock, this, [this] { OnIdle(); });
}

bool TIdleThrottle::OnIdle()
{
    if (m_pending || (m_mayRun && !m_mayRun())) return false;
    const qint64 now = m_clock();
    const int interval = m_interval ? m_interval() : 1000;
    if (m_last && now - *m_last < interval) return false;
    m_last = now;
    m_pending = true;
    QTimer::singleShot(0, this, [this] {
        m_pending = false;
        if (m_work) m_work();
    });
    return true;
}

// ---------------------------------------------------------------------------

int TSpeedGauge::NextMaximum(int maximum, double rate)
{
    if (!std::isfinite(rate)) return maximum;
    if (maximum < rate) return maximum + 100;
    const int t = maximum - 100;
    if (rate < std::min(t, 100)) return std::max(t, 100);
    return maximum;
}

void TSpeedGauge::Apply(const QString &caption, double rate)
{
    Caption = caption;
    Maximum = NextMaximum(Maximum, rate);
    // A progress bar ignores values outside its range: keep within [0, max].
    const double r = std::isfinite(rate) ? std::round(rate) : 0.0;
    Position = int(std::clamp(r, 0.0, double(Maximum)));
}

// ---------------------------------------------------------------------------

TDetailPages::TDetailPages(TDetailServices services, QWidget *parent)
    : QWidget(parent), m_services(std::move(services)), m_files(std::make_unique<FileListModel>()),
      m_speedModel(std::make_unique<SpeedChartModel>()), m_allPeers(std::make_unique<AllPeersModel>()),
      m_connectedPeers(std::make_unique<ConnectedPeersModel>()),
      m_sessionHistory(std::make_unique<SessionHistoryModel>()),
      m_sessionFigures(std::make_unique<TSessionData>())
{
    setObjectName(QStringLiteral("cxPageControlHost"));
    m_downGauge.Caption = QStringLiteral("D: 0.00 KB/s");
    m_upGauge.Caption = QStringLiteral("U: 0.00 KB/s");
    Build();
    m_fileCheckHandler =
        connect(m_files.get(), &FileListModel::filePriorityChanged, this, &TDetailPages::FilePriorityChanged);
    m_idle = new TIdleThrottle(
        m_services.clock, m_services.refreshInterval,
        [this] {
            return (!m_services.windowVisible || m_services.windowVisible()) &&
                   (!m_services.sessionTimerActive || m_services.sessionTimerActive()) &&
                   !Global().GetTerminating();
        },
        [this] { IdleRefresh(); }, this);
}

TDetailPages::~TDetailPages()
{
    // The views go before the models they show.
    delete m_pages;
    m_pages = nullptr;
}

QString TDetailPages::PageCaption(int page)
{
    return page >= 0 && page < PageCount ? QString::fromLatin1(PageCaptions[page]) : QString();
}

void TDetailPages::Build()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pageBar = new TGuardedTabBar;
    m_pages = new TPageControl(m_pageBar, this);
    m_pages->setObjectName(QStringLiteral("cxPageControl"));
    layout->addWidget(m_pages);

    m_pageWidgets[PageAvg] = new QWidget;
    m_pageWidgets[PageAvg]->setObjectName(QStringLiteral("AvgPage"));
    auto *torrents = new QWidget;
    torrents->setObjectName(QStringLiteral("TorrentsPage"));
    (new QVBoxLayout(torrents))->setContentsMargins(0, 0, 0, 0);
    m_pageWidgets[PageTorrents] = torrents;
    m_pageWidgets[PageInfo] = BuildInfoPage();
    m_pageWidgets[PageFiles] = BuildFilesPage();
    m_speedChart = new HistoryChart(HistoryChart::Kind::Line);
    m_speedChart->setObjectName(QStringLiteral("cvSpeed"));
    m_pageWidgets[PageSpeed] = m_speedChart;
    m_pageWidgets[PagePeers] = BuildPeersPage();
    m_pageWidgets[PageLogs] = BuildLogsPage();
    m_pageWidgets[PageSession] = BuildSessionPage();
    m_pageWidgets[PageSwitch] = new QWidget;
    for (int p = 0; p < PageCount; ++p)
        m_pages->addTab(m_pageWidgets[p], ImageLists::CommandIcon(QLatin1String(PageSheetNames[p])),
                        PageCaption(p));
    m_pages->setCurrentIndex(PageSession);
    m_lastPage = PageSession;

    m_pageBar->allowChange = [](int index) { return index != PageSwitch; };
    connect(m_pageBar, &TGuardedTabBar::changeRefused, this, [this](int index) {
        if (index == PageSwitch) PageSwitchClick();
    });
    connect(m_pages, &QTabWidget::currentChanged, this, &TDetailPages::PageChanged);
    // A click on the page control: the page shown once the press is handled.
    connect(m_pageBar, &QTabBar::tabBarClicked, this, [this] {
        QMetaObject::invokeMethod(this, &TDetailPages::pageControlClicked, Qt::QueuedConnection);
    });
}

QWidget *TDetailPages::BuildInfoPage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(2, 2, 2, 2);
    m_pieces = new PiecesPanel(page);
    m_pieces->setObjectName(QStringLiteral("PiecesPanel"));
    m_pieces->Bar()->setObjectName(QStringLiteral("PaintBox"));
    m_pieces->Progress()->setObjectName(QStringLiteral("cxProgressBarPieces"));
    m_generalMemo = MakeMemo(QStringLiteral("GeneralMemo"), page);
    layout->addWidget(m_pieces);
    layout->addWidget(m_generalMemo, 1);
    return page;
}

QWidget *TDetailPages::BuildFilesPage()
{
    m_fileList = new ReportListView(FileListModel::ColName, 316, 504);
    m_fileList->setObjectName(QStringLiteral("ELVFiles"));
    m_fileList->setModel(m_files.get());
    m_files->SetNameIcon(ImageLists::ImageIcon(0));
    // The Name column's drop-down opens the files menu (the window connects it).
    m_fileList->Header()->SetDropDown(FileListModel::ColName, true);
    // The priority words ("Higher than medium") read whole; the name column
    // leaves the Priority column's extra room when it springs.
    const int priority = FileListModel::PriorityColumnWidth(
        m_fileList->fontMetrics(),
        m_fileList->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_fileList));
    m_fileList->SetOtherShare(504 + priority - FileListModel::DefaultWidth(FileListModel::ColPriority));
    m_fileList->SetColumnWidths([priority](int c) {
        return c == FileListModel::ColPriority ? priority : FileListModel::DefaultWidth(c);
    });
    return m_fileList;
}

QWidget *TDetailPages::BuildPeersPage()
{
    m_peerBar = new TGuardedTabBar;
    m_peerPages = new TPageControl(m_peerBar);
    m_peerPages->setObjectName(QStringLiteral("cxPageControlPeers"));
    m_allPeersList = new ReportListView(AllPeersModel::ColAddress, 256, 564);
    m_allPeersList->setObjectName(QStringLiteral("ELVAllPeers"));
    m_allPeers->SetFlagProvider([](int flag) { return ImageLists::CountryFlag(CountryCodeOfFlag(flag)); });
    m_allPeersList->setModel(m_allPeers.get());
    m_allPeersList->SetColumnWidths(&AllPeersModel::DefaultWidth);

    auto *connected = new QWidget;
    auto *layout = new QVBoxLayout(connected);
    layout->setContentsMargins(0, 0, 0, 0);
    m_peersGrid = new GridView(connected);
    m_peersGrid->setObjectName(QStringLiteral("tvTorrentPeers"));
    m_peersGrid->setModel(m_connectedPeers.get());
    m_peersGrid->horizontalHeader()->setDefaultSectionSize(50);
    m_peersGrid->SetFitColumns(true);
    const bool asDatabase = AsDatabasePresent(QDir::currentPath(), SpecialFolder(CSIDL_APPDATA, false));
    m_peersGrid->SetHiddenColumns(
        [asDatabase](int c) { return ConnectedPeersModel::HiddenAtStart(c, asDatabase); });
    layout->addWidget(m_peersGrid, 1);
    layout->addWidget(new GridNavigator(m_peersGrid, connected));

    m_peerPages->addTab(m_allPeersList, QStringLiteral("All Peers"));
    m_peerPages->addTab(connected, QStringLiteral("Connected Peers"));
    m_peerBar->allowChange = [](int) { return !Global().GetTerminating(); };
    connect(m_peerPages, &QTabWidget::currentChanged, this, &TDetailPages::PeersPageChanged);
    return m_peerPages;
}

QWidget *TDetailPages::BuildLogsPage()
{
    m_logBar = new TGuardedTabBar;
    m_logPages = new TPageControl(m_logBar);
    m_logPages->setObjectName(QStringLiteral("cxPageControlLog"));
    m_logMemo = MakeMemo(QStringLiteral("LogMemo"), m_logPages);
    m_engineLogMemo = MakeMemo(QStringLiteral("LibTorrentFlatLog"), m_logPages);
    m_appLogMemo = MakeMemo(QStringLiteral("TBErrorLog"), m_logPages);
    m_logPages->addTab(m_logMemo, QStringLiteral("Session Log"));
    m_logPages->addTab(m_engineLogMemo, QStringLiteral("LibTorrent Log"));
    m_logPages->addTab(m_appLogMemo, QStringLiteral("Application Log"));
    // Only shut-down refuses a change: a session that failed to start leaves
    // the refresh timer off, and that is when the application log is needed.
    m_logBar->allowChange = [](int) { return !Global().GetTerminating(); };
    connect(m_logPages, &QTabWidget::currentChanged, this, &TDetailPages::LogPageChanged);
    return m_logPages;
}

QWidget *TDetailPages::BuildSessionPage()
{
    m_sessionLevels = new QTabWidget;
    m_sessionLevels->setObjectName(QStringLiteral("cxSession"));
    m_sessionLevels->setTabPosition(QTabWidget::South);
    m_sessionChart = new HistoryChart(HistoryChart::Kind::Column);
    m_sessionChart->setObjectName(QStringLiteral("chSession"));
    // What the status bar and the list show: the payload rates (bytes/s).
    m_sessionChart->SetSeriesColumns(3, 4, 1.0 / 1024.0);
    m_sessionTableLevel = new QWidget;
    auto *layout = new QVBoxLayout(m_sessionTableLevel);
    layout->setContentsMargins(0, 0, 0, 0);
    m_sessionTable = new GridView(m_sessionTableLevel);
    m_sessionTable->setObjectName(QStringLiteral("tvSession"));
    m_sessionTable->SetFitColumns(true);
    layout->addWidget(m_sessionTable);
    m_sessionLevels->addTab(m_sessionChart, QStringLiteral("Chart"));
    m_sessionLevels->addTab(m_sessionTableLevel, QStringLiteral("Table"));
    connect(m_sessionLevels, &QTabWidget::currentChanged, this, [this] {
        BindSessionViews(true);
        // A new level presses its ribbon button as a click on the pages would.
        emit pageControlClicked();
    });
    BindSessionViews(true);
    return m_sessionLevels;
}

// ---------------------------------------------------------------------------

void TDetailPages::SetTorrentsPage(QWidget *content)
{
    if (!content) return;
    QWidget *page = m_pageWidgets[PageTorrents];
    content->setParent(page);
    page->layout()->addWidget(content);
    content->show();
}

int TDetailPages::ActivePage() const
{
    return m_pages->currentIndex();
}

void TDetailPages::ShowPage(int page)
{
    if (page == PageSwitch || page < 0 || page >= PageCount) return;
    m_pages->setCurrentIndex(page);
}

void TDetailPages::ShowPeersPage(int inner)
{
    ShowPage(PagePeers);
    if (!Global().GetTerminating()) m_peerPages->setCurrentIndex(inner);
}

void TDetailPages::ShowLogPage(int inner)
{
    ShowPage(PageLogs);
    if (!Global().GetTerminating()) m_logPages->setCurrentIndex(inner);
}

void TDetailPages::ShowSessionLevel(bool table)
{
    ShowPage(PageSession);
    m_sessionLevels->setCurrentIndex(table && m_advanced ? 1 : 0);
}

void TDetailPages::PageChanged(int page)
{
    if (m_reverting) return;
    if (page == PageSwitch) {
        // Reached by keyboard: the switch is no page, so go back first.
        m_reverting = true;
        m_pages->setCurrentIndex(m_lastPage);
        m_reverting = false;
        PageSwitchClick();
        return;
    }
    m_lastPage = page;
    if (page != PageLogs) m_logPages->setCurrentIndex(SessionLogPage);
    const ClearingRule rule = RuleFor(page);
    if (rule.files) ClearFiles();
    if (rule.peers) ClearPeers();
    if (rule.memo) ClearMemo();
    BindSpeedChart();
    BindSessionViews(page == PageSession);
    // The new page's data comes with the next idle refresh.
}

void TDetailPages::PeersPageChanged(int inner)
{
    if (inner == AllPeersPage)
        m_allPeers->SetSource(nullptr);
    else
        m_connectedPeers->SetSource(nullptr);
}

void TDetailPages::LogPageChanged(int inner)
{
    switch (inner) {
    case EngineLogPage:
        m_appLogMemo->clear();
        m_engineLogMemo->setPlainText(ReadLogTail(EngineLogFileName()));
        break;
    case ApplicationLogPage:
        m_engineLogMemo->clear();
        m_appLogMemo->setPlainText(ReadLogTail(ErrorLogFileName()));
        break;
    default:
        m_engineLogMemo->clear();
        m_appLogMemo->clear();
        break;
    }
    CaretToEnd(m_engineLogMemo);
    CaretToEnd(m_appLogMemo);
}

QString TDetailPages::EngineLogFileName()
{
    return SpecialFolder(CSIDL_APPDATA, true) + QStringLiteral("Brambleworth/LibTorrentFlat.log");
}

QString TDetailPages::ReadLogTail(const QString &fileName, qint64 maxBytes)
{
    // Another process keeps writing these files; reading never locks them.
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const qint64 size = f.size();
    if (size > maxBytes) {
        f.seek(size - maxBytes);
        QByteArray tail = f.read(maxBytes);
        const qsizetype lineStart = tail.indexOf('\n');
        if (lineStart >= 0) tail.remove(0, lineStart + 1);
        return QString::fromUtf8(tail);
    }
    return QString::fromUtf8(f.readAll());
}

void TDetailPages::ClearFiles()
{
    m_files->Clear();
}

void TDetailPages::ClearPeers()
{
    m_allPeers->SetSource(nullptr);
    m_connectedPeers->SetSource(nullptr);
}

void TDetailPages::ClearMemo()
{
    m_generalMemo->clear();
}

void TDetailPages::ClearTorrentViews()
{
    ClearFiles();
    ClearPeers();
    ClearMemo();
    m_pieces->Clear();
    m_speedModel->SetSource(nullptr);
    m_speedChart->SetCaption(QString());
}

// ---------------------------------------------------------------------------

QString TDetailPages::SwitchCaption() const
{
    return m_pages->tabText(PageSwitch);
}

void TDetailPages::PageSwitchClick()
{
    const bool advanced = SwitchCaption() != BasicViewCaption;
    m_pages->setTabText(PageSwitch, advanced ? BasicViewCaption : AdvancedViewCaption);
    if (m_services.requestView)
        m_services.requestView(advanced);
    else
        ApplyDetailTabs(advanced);
}

void TDetailPages::ApplyDetailTabs(bool advanced)
{
    m_advanced = advanced;
    m_pages->setTabText(PageSwitch, advanced ? BasicViewCaption : AdvancedViewCaption);
    // "Session Info" first, so hiding the open page never lands on another one.
    m_pages->setCurrentIndex(PageSession);
    for (int page : {PageTorrents, PagePeers, PageLogs})
        m_pages->setTabVisible(page, advanced);
    if (!advanced) m_sessionLevels->setCurrentIndex(0);
    m_sessionLevels->setTabVisible(1, advanced);
}

void TDetailPages::SetDiagram(HistoryChart::Kind kind)
{
    HistoryChart *chart =
        m_services.sessionTabActive && m_services.sessionTabActive() ? m_sessionChart : m_speedChart;
    chart->SetKind(kind);
}

bool TDetailPages::SessionTableShown() const
{
    return m_sessionLevels->currentIndex() == 1;
}

HistoryChart::Kind TDetailPages::ActiveDiagram() const
{
    const bool session = m_services.sessionTabActive && m_services.sessionTabActive();
    return (session ? m_sessionChart : m_speedChart)->CurrentKind();
}

// ---------------------------------------------------------------------------

TTorrent *TDetailPages::ShownTorrent() const
{
    if (m_shown.isEmpty() || !m_services.findTorrent) return nullptr;
    return m_services.findTorrent(m_shown);
}

void TDetailPages::SelectionChanged()
{
    const QStringList selected = m_services.selectedHashes ? m_services.selectedHashes() : QStringList();
    const QString next = selected.size() == 1 ? selected.first() : QString();
    if (next == m_shown) return;
    const QString previous = m_shown;
    ClearTorrentViews();
    m_shown = next;
    // Peer lists are large; only the shown torrent keeps its buffers.
    if (!previous.isEmpty()) ReleasePeerBuffers(previous);
    BindSpeedChart();
}

void TDetailPages::TorrentRemoved(const QString &hash)
{
    if (hash != m_shown) return;
    // The record may be gone already: only let go of what points into it.
    ClearTorrentViews();
    m_shown.clear();
}

void TDetailPages::UnbindSpeedChart()
{
    m_speedModel->SetSource(nullptr);
    if (m_speedChart->Model()) m_speedChart->SetModel(nullptr);
}

// Emptying the file list asks for no priority change (only a tick does), so
// the check handler can stay attached.
void TDetailPages::ClearForDeletion()
{
    ClearMemo();
    m_allPeers->SetSource(nullptr);
    ClearFiles();
    m_pieces->update();
}

void TDetailPages::ReleasePeerBuffers(const QString &hash)
{
    TTorrent *t = m_services.findTorrent ? m_services.findTorrent(hash) : nullptr;
    if (!t) return;
    t->SetFullPeerList(nullptr);
    t->SetConnectedPeers(nullptr);
}

void TDetailPages::BindSpeedChart()
{
    TTorrent *t = ActivePage() == PageSpeed ? ShownTorrent() : nullptr;
    if (!t) {
        if (m_speedModel->Source()) m_speedModel->SetSource(nullptr);
        if (m_speedChart->Model()) m_speedChart->SetModel(nullptr);
        return;
    }
    if (!m_speedChart->Model()) m_speedChart->SetModel(m_speedModel.get());
    if (m_speedModel->Source() != &t->SpeedList)
        m_speedModel->SetSource(&t->SpeedList);
    else if (!m_speedChart->hasFocus())
        m_speedModel->Refresh();
    const TStatusCopy *rec = t->Status();
    m_speedChart->SetCaption(rec ? FixedText(rec->name) : QString());
}

void TDetailPages::BindSessionViews(bool bind)
{
    SessionHistoryModel *model = bind ? m_sessionHistory.get() : nullptr;
    if (!bind && m_sessionLevels->currentIndex() != 0) {
        QSignalBlocker block(m_sessionLevels);
        m_sessionLevels->setCurrentIndex(0);
    }
    if (m_sessionChart->Model() != model) m_sessionChart->SetModel(model);
    if (m_sessionTable->model() != model) {
        m_sessionTable->setModel(model);
        if (model) {
            for (int c = 0; c < SessionHistoryModel::ColumnCount; ++c)
                m_sessionTable->setColumnWidth(c, SessionHistoryModel::DefaultWidth(c));
            m_sessionTable->SetHiddenColumns(&SessionHistoryModel::HiddenAtStart);
        }
    }
}

void TDetailPages::BindPeersGrid()
{
    TTorrent *t = ShownTorrent();
    const bool onGrid = ActivePage() == PagePeers && m_peerPages->currentIndex() == ConnectedPeersPage;
    const TPeerInfoList *list =
        onGrid && t && t->ConnectedPeers() && t->PeerRowCount() > 0 ? t->ConnectedPeers()->List() : nullptr;
    m_connectedPeers->SetSource(list);
}

// ---------------------------------------------------------------------------

void TDetailPages::ApplyInfo(const QString &hash, const QString &text)
{
    if (hash != m_shown || !ShownTorrent()) return;
    QString t = text;
    qsizetype end = t.size();
    while (end > 0 && t[end - 1].unicode() <= u' ')
        --end;
    t.truncate(end);
    m_generalMemo->setPlainText(t);
}

void TDetailPages::ApplyFiles(const QString &hash, const QString &text)
{
    if (hash != m_shown || !ShownTorrent()) return;
    // Filling the list is no user's choice: no priority job may come of it.
    // The handler is reattached however the fill ends.
    disconnect(m_fileCheckHandler);
    struct Reattach
    {
        TDetailPages *self;
        ~Reattach()
        {
            self->m_fileCheckHandler = connect(self->m_files.get(), &FileListModel::filePriorityChanged, self,
                                               &TDetailPages::FilePriorityChanged);
        }
    } reattach{this};
    m_files->SetFileList(hash, text);
}

void TDetailPages::ApplyPieces(const QString &hash, const TPiecesRec *map)
{
    if (hash != m_shown || !map || !ShownTorrent()) return;
    m_pieces->SetPieces(*map);
}

void TDetailPages::ApplyConnectedPeers(std::unique_ptr<TGetConnectedPeers> job)
{
    if (!job || job->Hash != m_shown) return; // freed here: nobody is looking
    TTorrent *t = ShownTorrent();
    if (!t) return;
    // Unbind before the record frees the buffer the grid reads.
    m_connectedPeers->SetSource(nullptr);
    t->SetConnectedPeers(std::move(job));
    BindPeersGrid();
}

void TDetailPages::ApplyFullPeerList(std::unique_ptr<TGetFullPeerList> job)
{
    if (!job || job->Hash != m_shown) return;
    TTorrent *t = ShownTorrent();
    if (!t) return;
    m_allPeers->SetSource(nullptr);
    t->SetFullPeerList(std::move(job));
    const bool onList = ActivePage() == PagePeers && m_peerPages->currentIndex() == AllPeersPage;
    if (onList && t->FullPeerList()) m_allPeers->SetSource(t->FullPeerList()->List());
}

void TDetailPages::ApplySessionStatus(const TUpdateStatus &s)
{
    TSessionData &d = *m_sessionFigures;
    d.DownloadRate = s.DownloadRate / 1024.0;
    d.UploadRate = s.UploadRate / 1024.0;
    d.FailedBytes = s.FailedBytes;
    d.Uploaded = s.TotalUploaded;
    d.PayloadDownloaded = s.TotalPayloadDownloaded;
    d.RedundantBytes = s.RedundantBytes;
    d.PayloadUploaded = s.TotalPayloadUploaded;
    d.Downloaded = s.TotalDownloaded;
    d.DhtTorrents = s.DhtTorrents;
    d.DhtNodes = s.DhtNodes;
    d.Peers = s.ConnectedPeers;
    d.DownBandwidthQueue = s.DownBandwidthQueue;
    d.DhtGlobalNodes = s.DhtGlobalNodes;
    d.Unchoked = s.UnchokedPeers;
    d.UpBandwidthQueue = s.UpBandwidthQueue;
    d.DhtNodeCache = s.DhtNodeCache;
    d.AllowedUploadSlots = s.AllowedUploadSlots;
}

void TDetailPages::SessionRefreshed(double payloadDown, double payloadUp, const QString &downText,
                                    const QString &upText)
{
    // The session's reply and the list's refresh come in either order; the
    // chart and the gauges go by the refresh, so they show what the rows and
    // the status bar show, once per refresh.
    TSessionData d = *m_sessionFigures;
    d.PayloadDownloadRate = payloadDown;
    d.PayloadUploadRate = payloadUp;
    m_sessionHistory->AddSample(d);
    // The gauges fill to what their captions say: the payload rates.
    m_downGauge.Apply(downText, payloadDown / 1024.0);
    m_upGauge.Apply(upText, payloadUp / 1024.0);
    BindSessionViews(ActivePage() == PageSession);
}

void TDetailPages::AppendAlerts(const QString &text)
{
    if (text.isEmpty()) return;
    QStringList items = ParseAlerts(text);
    if (items.isEmpty()) return;
    // One alert, one line, shown as written, all in one go: a burst of
    // thousands of alerts costs one layout. Lines the trim below would drop
    // anyway never go in.
    if (items.size() > SessionLogMaxLines) items.remove(0, items.size() - SessionLogMaxLines);
    for (QString &item : items)
        item.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    m_logMemo->appendPlainText(items.join(QLatin1Char('\n')));
    TrimSessionLog();
    if (!m_logMemo->hasFocus()) CaretToEnd(m_logMemo);
}

void TDetailPages::TrimSessionLog()
{
    QTextDocument *doc = m_logMemo->document();
    if (doc->blockCount() <= SessionLogMaxLines) return;
    QTextCursor c(doc);
    c.beginEditBlock();
    // Selected by position: moving block by block would lay out each line dropped.
    c.setPosition(0);
    c.setPosition(doc->findBlockByNumber(doc->blockCount() - SessionLogKeptLines).position(),
                  QTextCursor::KeepAnchor);
    c.removeSelectedText();
    c.endEditBlock();
}

void TDetailPages::TorrentStatusApplied(const QString &hash)
{
    if (hash != m_shown) return;
    if (ActivePage() == PageSpeed && (!m_services.windowVisible || m_services.windowVisible()))
        BindSpeedChart();
}

void TDetailPages::Refreshed(quint32 refresh)
{
    TTorrent *t = m_shown.isEmpty() ? nullptr : ShownTorrent();
    if (!t) return;
    const int before = t->SpeedList.Counter();
    t->CatchUpSpeed(refresh);
    if (t->SpeedList.Counter() != before) TorrentStatusApplied(m_shown);
}

void TDetailPages::FilePriorityChanged(const QString &hash, int fileIndex, int priority)
{
    if (hash.isEmpty() || !m_services.reply) return;
    Queue(new TSetFilePriority(hash, fileIndex, priority, m_services.reply()));
}

void TDetailPages::Queue(TCustomWorkObject *job)
{
    if (m_services.queueJob)
        m_services.queueJob(job);
    else
        delete job;
}

// ---------------------------------------------------------------------------

void TDetailPages::IdleRefresh()
{
    if (m_services.updateNavBarCounts) m_services.updateNavBarCounts();
    // Follows the selection even when no change was announced.
    SelectionChanged();
    if (m_shown.isEmpty() || !ShownTorrent() || !m_services.reply) return;
    const QString &hash = m_shown;
    switch (ActivePage()) {
    case PageInfo:
        if (m_generalMemo->document()->isEmpty()) Queue(new TTorrentInfo(hash, m_services.reply()));
        Queue(new TTorrentPieces(hash, m_pieces->Bar()->RequestWidth(), m_services.reply()));
        break;
    case PageFiles:
        // The user may be ticking files: a refill would undo it.
        if (!m_fileList->hasFocus()) Queue(new TTorrentFiles(hash, m_services.reply()));
        break;
    case PagePeers:
        if (m_peerPages->currentIndex() == AllPeersPage) {
            if (!m_allPeersList->hasFocus()) Queue(new TGetFullPeerList(hash, m_services.reply()));
        } else if (!m_peersGrid->hasFocus()) {
            Queue(new TGetConnectedPeers(hash, m_services.reply()));
        }
        break;
    default:
        break;
    }
}
