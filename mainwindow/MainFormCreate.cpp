// The main window's creation and destruction: options, actions, pools, folders.
#include "MainForm.h"


#include "AddFromUrlUnit.h"
#include "BrowserStart.h"
#include "CreateTorrentFormUnit.h"
#include "DetailPages.h"
#include "DialogHost.h"
#include "ErrorLogUnit.h"
#include "GlobalUnit.h"
#include "HelpCommands.h"
#include "ImageLists.h"
#include "InfoTips.h"
#include "LayoutMode.h"
#include "Messages.h"
#include "MonitorSavePath.h" // Save-folder monitor
#include "OptionsPage.h"
#include "ProgramFile.h"
#include "Prompts.h"
#include "RunAtLogon.h"
#include "SearchEngines.h"
#include "SessionLimitHints.h"
#include "SoundPlayer.h"
#include "TorrentListModel.h"
#include "TorrentListView.h"
#include "VerInfoUnit.h"
#include "WebSearchUnit.h"
#include "WheelGuard.h"
#include "WorkQueueUnit.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QOpenGLWidget>
#include <QSaveFile>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace {
struct OptionAction
{
    const char *action;
    bool TWindowOptions::*field;
};
// The actions whose checked state is a stored option.
const OptionAction optionActions[] = {
    {"actCheckUpdatesAtStartup", &TWindowOptions::CheckUpdatesAtStartup},
    {"actAlwaysPerformCheck", &TWindowOptions::AssociatePerformCheck},
    {"actRunAtWindowsStartup", &TWindowOptions::RunAtWindowsStartup},
    {"actSendToTrayOnMinimize", &TWindowOptions::SendToTrayOnMinimize},
    {"actSendToTrayOnClose", &TWindowOptions::SendToTrayOnClose},
    {"actConfirmOnClose", &TWindowOptions::ConfirmOnClose},
    {"actShowInfoTips", &TWindowOptions::ShowInfoTips},
    {"actAbortOnShutdown", &TWindowOptions::AbortOnShutdown},
    {"actAdvancedPageView", &TWindowOptions::AdvancedPageView},
    {"actSaveWindowLayout", &TWindowOptions::SaveWindowLayout},
    {"actSaveInternalLayout", &TWindowOptions::SaveInternalLayout},
    {"actRibbonMinimized", &TWindowOptions::RibbonMinimized},
    {"actSplitterSearch", &TWindowOptions::SplitterSearch},
    {"actSplitterNavBar", &TWindowOptions::SplitterNavBar},
    {"actSplitterTorrents", &TWindowOptions::SplitterTorrents},
    {"DisplayTimeRemaining1", &TWindowOptions::DisplayTimeRemaining},
    {"actMonitorSavePath", &TWindowOptions::MonitorSavePath},
    {"actOptimizedSettingsApplied", &TWindowOptions::OptimizedSettingsApplied},
};
} // namespace

TMainFormServices TMainFormServices::Defaults()
{
    TMainFormServices s;
    s.makeTray = [] { return std::make_unique<TQtTrayBackend>(); };
    s.prompts = MakeRunPrompts();
    s.sound = std::make_shared<TSoundEffectPlayer>();
    s.makeSessionJobs = [] { return MakeEngineSessionJobs(); };
    const QString intakeLog = qEnvironmentVariable("BRAMBLEWORTH_TEST_INTAKE_LOG");
    if (!intakeLog.isEmpty())
        s.intakeObserver = [intakeLog](const QString &kind, const QString &text) {
            QFile f(intakeLog);
            if (f.open(QIODevice::WriteOnly | QIODevice::Append))
                f.write((kind + '\t' + text + '\n').toUtf8());
        };
    // The rows after each tick, written whole so a reader never sees half.
    const QString listLog = qEnvironmentVariable("BRAMBLEWORTH_TEST_LIST_LOG");
    if (!listLog.isEmpty())
        s.listObserver = [listLog](const QStringList &rows) {
            QSaveFile f(listLog);
            if (!f.open(QIODevice::WriteOnly)) return;
            f.write((rows.join('\n') + '\n').toUtf8());
            f.commit();
        };
    return s;
}

QString TBrambleworthForm::TitleFor(const QString &version)
{
    return QStringLiteral("Brambleworth %1").arg(version.isEmpty() ? QStringLiteral("0.0.0.0") : version);
}

TBrambleworthForm::TBrambleworthForm(TMainFormServices services, QWidget *parent)
    : QMainWindow(parent), m_context(*this, std::move(services)),
      m_tray(std::make_unique<TTrayArea>(m_context)), m_list(std::make_unique<TListArea>(m_context)),
      m_monitor(std::make_unique<TMonitorArea>(m_context, *m_tray)),
      m_association(std::make_unique<TAssociationArea>(m_context)),
      m_services(std::make_unique<TServicesArea>(m_context, *m_tray))
{
    setObjectName(QStringLiteral("TBrambleworthForm"));
    FormCreate();
}

TBrambleworthForm::~TBrambleworthForm()
{
    FormDestroy();
}

namespace {
// A page whose content is taller than the detail pages' own height scrolls
// instead of pushing the torrent list aside.
QWidget *ScrollingHost(QWidget *page)
{
    if (!page) return nullptr;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(page);
    scroll->setObjectName(QStringLiteral("AvgPageScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("AvgPageContent"));
    scroll->setWidget(content);
    layout->addWidget(scroll);
    return content;
}
} // namespace

void TBrambleworthForm::FormCreate()
{
    // The single-instance socket takes the place of the named mutex: nothing
    // outside the program looked for the mutex.
    ImageLists::InstallIconTheme();
    WheelGuard::Install();
    BuildLayout();
    PrepareBrowserSurface();
    CreateActions();
    m_list->Build(m_torrentListHost);
    m_context.SetTorrentLookup(m_list.get());
    connect(m_list.get(), &TListArea::torrentSelectionChanged, this,
            &TBrambleworthForm::torrentSelectionChanged);
    connect(m_list.get(), &TListArea::torrentRemoved, this, &TBrambleworthForm::torrentRemoved);
    setAcceptDrops(true);

    QString version;
    try {
        version = TVerInfoRes(QCoreApplication::applicationFilePath()).FileVersion();
    } catch (const std::exception &) {
    }
    m_context.SetTitle(TitleFor(version));
    setWindowTitle(m_context.Title());
    // Every window of the program shows its picture, those made without a
    // parent (the scheduler, the create-torrent window) too.
    QApplication::setWindowIcon(TTrayArea::ApplicationIcon());
    setWindowIcon(QApplication::windowIcon());
    m_tray->CreateIcon();

    if (const QScreen *screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        if (area.height() <= height() || area.width() <= width()) {
            setGeometry(area);
            setMinimumSize(area.size());
            // The desktop's frame comes on top of that; once it is known the
            // frame, not the client, is fitted to the work area.
            m_fitFrameToWorkArea = true;
        }
    }
    // Every tip of the program follows the hint option from now on.
    m_infoTips = new TInfoTips(Action(QStringLiteral("actShowInfoTips")), this);
    QFont hintFont = font();
    hintFont.setBold(true);
    m_infoTips->SetHintFont(hintFont);
    // The dialogs read the main window's caption (a question without a
    // caption of its own takes it), whichever of them opens first.
    if (!DialogHost().MainWindow) DialogHost().MainWindow = this;

    m_context.Options() = ReadWindowOptions(normalGeometry(), m_context.WebSearchEngines(), [this] {
        WindowMessageEvent refill(WM_REFILLENGINES, 0, 0, nullptr);
        QCoreApplication::sendEvent(this, &refill);
    });
    ApplyOptions();
    m_list->TorrentModel().SetShowRemaining(m_context.Options().DisplayTimeRemaining);
    ApplyPlacement();
    {
        WindowMessageEvent tabs(WM_DETAILTABS, m_context.Options().AdvancedPageView ? 1 : 0, 0, nullptr);
        QCoreApplication::sendEvent(this, &tabs);
    }

    m_context.SessionTimer().setInterval(m_context.Options().SessionRefreshRate);
    RegisterReplies();
    BuildTorrentCommands();
    m_rates = std::make_unique<TRatesArea>(m_context, *m_tray);
    m_rates->Build();
    LoadSessionLimitHints();
    m_schedule = std::make_unique<TScheduleArea>(m_context, m_list->TorrentModel());
    m_schedule->Build(m_commands->PopTorrents());
    connect(m_schedule.get(), &TScheduleArea::exitWhenDone, this, &TBrambleworthForm::popExitClick);
    m_optionsPage = std::make_unique<TOptionsArea>(m_context, *m_schedule, *m_association);
    m_optionsPage->Build(m_mainSplitter, nullptr);
    m_navigation = std::make_unique<TNavBarArea>(m_context, *m_tray, *m_optionsPage, m_list->TorrentModel());
    m_navigation->Build(m_navBarHost, m_torrentListHost, &m_list->TorrentView());
    connect(m_navigation.get(), &TNavBarArea::pauseResumeClicked, m_rates.get(),
            &TRatesArea::dxBarLargeButtonPauseResumeSessionClick);
    m_monitor->Start();
    m_savePaths = std::make_unique<TSavePathArea>(m_context, *m_list);
    m_savePaths->Build();
    m_antivirus = std::make_unique<TAntivirusArea>(m_context, *m_tray, m_list->TorrentModel());
    m_antivirus->savePathOf = [this](const QString &hash) { return m_savePaths->SavePathOf(hash); };
    m_commands->savePathOf = [this](const QString &hash) { return m_savePaths->SavePathOf(hash); };
    m_navigation->savePathOf = [this](const QString &hash) { return m_savePaths->SavePathOf(hash); };
    m_antivirus->Place(ScrollingHost(m_details->Pages()->Pages()->widget(TDetailPages::PageAvg)),
                       &m_navigation->NavBar(), 0,
                       [this] { m_details->Pages()->ShowPage(TDetailPages::PageAvg); });
    m_antivirus->Start();
    m_services->Build();
    m_services->seams.openHide = [this] { popOpenHideClick(); };
    m_services->seams.exitForUpdate = [this] {
        m_session->AbortSessionOnExit = true;
        popExitClick();
    };
    BuildSessionArea();
    BuildRibbon();

    m_web = std::make_unique<TWebArea>(m_context, *m_intake);
    m_web->Build(m_browserHost);
    // The feed commands exist before the Internet tab's groups are placed.
    m_feeds = std::make_unique<TFeedsArea>(m_context, *m_navigation, *m_web, *m_tray);
    m_feeds->Build();
    m_web->PlaceOptionsPanel(*m_optionsPage);
    m_web->PlaceSearchBox(m_navBarHost);
    m_ribbon->PlaceSearchSplitter(m_web->SearchSplitter(), m_web->SearchBox());
    m_web->PlaceInRibbon(m_ribbon->Widget());
    m_commands->showSearchWindow = [this] { m_web->WebSearch().hotSearchClick(this); };
    m_commands->openInBrowserTab = [this](const QUrl &url) {
        m_web->NavigateTab(url.toString(QUrl::FullyEncoded));
    };
    connect(m_web.get(), &TWebArea::searchWindowRequested, this, &TBrambleworthForm::hotSearchClick);
    connect(m_web.get(), &TWebArea::showInternetTabRequested, this,
            [this] { m_ribbon->Widget().SetCurrentTab(TRibbonWidget::TabInternet); });
    connect(m_web.get(), &TWebArea::fullScreenRequested, this, [this] { m_ribbon->Layout().Toggle(); });
    connect(m_web.get(), &TWebArea::statusTextChanged, this,
            [this](const QString &text) { m_ribbon->StatusBar().SetHint(text); });
    m_navigation->showRibbonTab = [this](int tab) { m_ribbon->ActivateTab(tab); };
    m_navigation->stopBrowserTab = [this] { m_web->StopActiveTab(); };
    m_navigation->showDevicesWizard = [this] { m_ribbon->Help().ShowWizardOnDevices(); };

    // Every command that has a picture shows it, wherever its action sits.
    ImageLists::ApplyCommandIcons(this);

    MakeFolders();
    m_context.StartPools(ProcessorCount());
    m_services->Start();
}

void TBrambleworthForm::FormDestroy()
{
    if (m_destroyed) return;
    m_destroyed = true;
    m_optionsPage->Stop();
    m_context.SessionTimer().stop();
    CloseCreateTorrentForm(); // a creation still running writes nothing
    CloseAddFromUrlForm();    // a download still running reaches no intake
    CollectOptions();
    WriteWindowOptions(m_context.Options(), m_context.WebSearchEngines());
    if (!SetRunAtLogon(!m_context.Options().RunAtWindowsStartup, ProgramFilePath()))
        ErrorLog().Log("[SetRunAtLogon] %s", AutostartFileName(ProgramFilePath()));
    m_ribbon->Stop();
    m_monitor->Stop();
    m_antivirus->Stop();
    m_services->Stop();
    m_feeds->Stop();
    m_web->Stop();
    m_context.StopPools();
    ErrorLog().Log("[FormDestroy]");
}

void TBrambleworthForm::LoadSessionLimitHints()
{
    for (const auto &[name, hint] : SessionLimitHints()) {
        QAction *a = Action(name);
        if (!a) continue;
        // An editor's hint goes on the whole of it, its caption included.
        if (auto *editor = qobject_cast<QWidgetAction *>(a); editor && editor->defaultWidget())
            editor->defaultWidget()->setToolTip(hint);
        else
            a->setToolTip(hint);
    }
}

bool TBrambleworthForm::PowerOffRequested() const
{
    const QAction *shutdown = Action(QStringLiteral("actShutdownWindows"));
    return m_schedule->PowerOffWhenDone && shutdown && shutdown->isChecked();
}

void TBrambleworthForm::BuildLayout()
{
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_ribbonHost = new QWidget(central);
    m_ribbonHost->setObjectName(QStringLiteral("RibbonHost"));
    // The navigation bar stays at the left whatever is in front beside it:
    // the torrents panel or the browser.
    m_mainSplitter = new QSplitter(Qt::Horizontal, central);
    m_navBarHost = new QWidget(m_mainSplitter);
    m_navBarHost->setObjectName(QStringLiteral("NavBarHost"));
    m_clientStack = new QStackedWidget(m_mainSplitter);
    m_clientStack->setObjectName(QStringLiteral("ClientPanels"));
    m_torrentsSplitter = new QSplitter(Qt::Vertical, m_clientStack);
    m_torrentListHost = new QWidget(m_torrentsSplitter);
    m_torrentListHost->setObjectName(QStringLiteral("TorrentListHost"));
    m_detailPagesHost = new QWidget(m_torrentsSplitter);
    m_detailPagesHost->setObjectName(QStringLiteral("DetailPagesHost"));
    m_mainSplitter->setStretchFactor(1, 1);
    // The list is what a user watches: it takes the window's growth, the
    // detail pages keep their own height.
    m_torrentsSplitter->setStretchFactor(0, 1);
    m_torrentsSplitter->setStretchFactor(1, 0);
    m_torrentsSplitter->setSizes({1000, SplitterTorrents.ReopenSize});
    m_browserHost = new QWidget(m_clientStack);
    m_browserHost->setObjectName(QStringLiteral("BrowserHost"));
    m_clientStack->addWidget(m_torrentsSplitter);
    m_clientStack->addWidget(m_browserHost);
    m_statusHost = new QWidget(central);
    m_statusHost->setObjectName(QStringLiteral("StatusHost"));
    layout->addWidget(m_ribbonHost);
    layout->addWidget(m_mainSplitter, 1);
    layout->addWidget(m_statusHost);
    setCentralWidget(central);
    // The design size: on a screen of 1920 x 1080 every column of the list
    // and whole names show beside the navigation bar; smaller screens get
    // the work area (FormCreate).
    resize(DesignWidth, DesignHeight);
}

// A page view draws through OpenGL, and Qt remakes a window that was made
// without that surface when the first one arrives: the window would blink,
// lose its place and get another native id. Where the browser can run on
// this display the window is made with that surface from the start, through
// a view of that kind that shows nothing; where it cannot, nothing changes.
void TBrambleworthForm::PrepareBrowserSurface()
{
    const QString platform = QGuiApplication::platformName();
    if (!platform.startsWith(QLatin1String("xcb")) && !platform.startsWith(QLatin1String("wayland"))) return;
    if (!BrowserEngineUnavailable().isEmpty()) return;
    auto *surface = new QOpenGLWidget(centralWidget());
    surface->setObjectName(QStringLiteral("BrowserSurface"));
    surface->setAttribute(Qt::WA_TransparentForMouseEvents);
    surface->setFocusPolicy(Qt::NoFocus);
    surface->setGeometry(0, 0, 0, 0);
    surface->hide();
}

// Made with the reply routes, since its replies are routed with the others'.
void TBrambleworthForm::RegisterCommandReplies()
{
    m_commands = std::make_unique<TCommandsArea>(m_context, *m_tray, *m_list, *m_intake, *m_details);
    m_commands->RegisterReplies();
}

void TBrambleworthForm::BuildTorrentCommands()
{
    m_commands->Build();
    connect(m_commands.get(), &TCommandsArea::exitClicked, this, &TBrambleworthForm::popExitClick);
}

void TBrambleworthForm::SyncPauseResumeButton()
{
    if (m_rates) m_rates->SetPauseResume(m_pauseResumeCaption, m_pauseResumeImage);
}

// The frame goes last: it gathers the commands every other area registered.
void TBrambleworthForm::BuildRibbon()
{
    TRibbonWindowHooks hooks;
    hooks.firstShowPending = [this] { return m_session->FirstShowPending; };
    hooks.fillSessionEditors = [this] { m_rates->FillActiveLimitEditors(); };
    hooks.optionsClick = [this] { m_optionsPage->dxBarLargeButtonOptionsClick(); };
    hooks.closeOptionsPage = [this] {
        if (m_optionsPage->PanelOptions() && m_optionsPage->PanelOptions()->isVisible())
            m_optionsPage->CloseOptionsPage();
    };
    hooks.emptyOptionsBand = [this] {
        if (m_optionsPage->PanelOptions()) m_optionsPage->PanelOptions()->SetOpen(false);
    };
    hooks.addTorrent = [this](const QString &path) { m_intake->QueueAddTorrent(path); };
    hooks.addedTorrents = [this] { return m_intake->RecentFiles(); };
    hooks.detailPages = [this] { return m_details->Pages(); };
    hooks.ratePopupOpen = [this] { return m_rates && m_rates->RatePopupOpen(); };
    hooks.showBalloon = [this](const QString &title, const QString &text) {
        m_tray->ShowTrayBalloon(title, text, TBalloonFlags::bfInfo, true);
    };
    if (QLabel *users = m_services->UsersLabel1()) hooks.onlineUsersPanel = users->parentWidget();
    hooks.onlineUsersText = m_services->UsersLabel2();
    m_ribbon = std::make_unique<TRibbonArea>(m_context, std::move(hooks));
    TRibbonHosts hosts;
    hosts.ribbonHost = m_ribbonHost;
    hosts.clientStack = m_clientStack;
    hosts.torrentsPanel = m_torrentsSplitter;
    hosts.browserHost = m_browserHost;
    hosts.navSplitter = m_mainSplitter;
    hosts.navPane = m_navBarHost;
    hosts.torrentsSplitter = m_torrentsSplitter;
    hosts.detailPane = m_detailPagesHost;
    hosts.statusHost = m_statusHost;
    m_ribbon->Build(hosts);
}

void TBrambleworthForm::CreateActions()
{
    for (const OptionAction &o : optionActions) {
        auto *a = new QAction(QString::fromLatin1(o.action), this);
        a->setObjectName(QString::fromLatin1(o.action));
        a->setCheckable(true);
        m_context.AddAction(a);
    }
    auto *shutdown = new QAction(QStringLiteral("Shut down when done"), this);
    shutdown->setObjectName(QStringLiteral("actShutdownWindows"));
    shutdown->setCheckable(true);
    m_context.AddAction(shutdown);

    m_tray->BuildMenu();
    connect(m_tray.get(), &TTrayArea::openHideClicked, this, &TBrambleworthForm::popOpenHideClick);
    connect(m_tray.get(), &TTrayArea::exitClicked, this, &TBrambleworthForm::popExitClick);
}

QAction *TBrambleworthForm::Action(const QString &name) const
{
    return m_context.Action(name);
}

void TBrambleworthForm::ApplyOptions()
{
    for (const OptionAction &o : optionActions)
        m_context.Action(QString::fromLatin1(o.action))->setChecked(m_context.Options().*o.field);
}

void TBrambleworthForm::CollectOptions()
{
    for (const OptionAction &o : optionActions)
        m_context.Options().*o.field = m_context.Action(QString::fromLatin1(o.action))->isChecked();
    m_context.Options().SessionRefreshRate = m_context.SessionTimer().interval();
}

TWindowOptions TBrambleworthForm::Options() const
{
    TWindowOptions o = m_context.Options();
    for (const OptionAction &a : optionActions)
        o.*a.field = m_context.Action(QString::fromLatin1(a.action))->isChecked();
    o.SessionRefreshRate = m_context.SessionTimer().interval();
    return o;
}

void TBrambleworthForm::ApplyPlacement()
{
    if (!m_context.Options().SaveWindowLayout || !m_context.Options().WindowRect) return;
    // A placement saved on a larger or other screen must not leave the window
    // out of reach.
    const QScreen *screen = this->screen();
    setGeometry(ClampToArea(*m_context.Options().WindowRect, screen ? screen->availableGeometry() : QRect()));
    if (m_context.Options().WindowMaximized) setWindowState(windowState() | Qt::WindowMaximized);
}

void TBrambleworthForm::MakeFolders()
{
    const QString user = SpecialFolder(CSIDL_APPDATA, true) + QStringLiteral("Brambleworth/");
    const QString common = SpecialFolder(CSIDL_COMMON_APPDATA, true) + QStringLiteral("Brambleworth/");
    for (const QString &dir :
         {user + "settings", user + "torrents", common + "data", common + "avgx", common + "temp"})
        if (!QDir().mkpath(dir)) ErrorLog().Log("[FormCreate] %s", dir);
}
