#include "SessionArea.h"

#include "AntivirusArea.h"
#include "AssociationArea.h"
#include "CommandLine.h"
#include "DialogHost.h"
#include "ErrorLogUnit.h"
#include "GlobalUnit.h"
#include "HttpClient.h"
#include "IntakeArea.h"
#include "ListArea.h"
#include "LogindInhibitor.h"
#include "Messages.h"
#include "NavBarArea.h"
#include "Prompts.h"
#include "Registry.h"
#include "ScheduleArea.h"
#include "ServicesArea.h"
#include "SessionJobs.h"
#include "StartupFiles.h"
#include "TorrentListModel.h"
#include "TrayArea.h"
#include "WindowContext.h"
#include "WindowFolders.h"
#include "WindowOptions.h"
#include "engine/SessionJobsUnit.h"
#include "engine/TorrentJobsUnit.h"
#include "settings/SessionPresets.h"
#include "settings/SettingsObjectsUnit.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QFile>
#include <QMainWindow>
#include <algorithm>
#include <atomic>

// What the engine workers tell the exit's alert drain: the resume data is
// written, and the alert queue was found empty after that.
struct TSessionArea::TDrainState
{
    std::atomic<bool> resumeSaved{false};
    std::atomic<bool> drained{false};
    bool savedSeen = false; // window thread only
};

namespace {
template <class J> J &As(TJobPtr &job)
{
    return dynamic_cast<J &>(*job);
}

// A client that silently never starts is the worst outcome: say so once.
const char SessionFailureText[] =
    "The torrent session could not be started, so no torrent can be downloaded or seeded in this run.\n"
    "The error log (bw_error.log) has the details.";
} // namespace

TSessionArea::TSessionArea(TWindowContext &context, TTrayArea &tray, TListArea &list, TIntakeArea &intake,
                           TSessionPeers peers)
    : TWindowArea(context), m_tray(tray), m_list(list), m_intake(intake), m_peers(std::move(peers))
{
}

TSessionArea::~TSessionArea() = default;

void TSessionArea::Build()
{
    TReplyDispatcher &r = m_context.Replies();
    r.On<TPauseSession>([this](TJobPtr &job) { WMPauseSession(job); });
    r.On<TResumeSession>([this](TJobPtr &job) { WMResumeSession(job); });
    // A failed start is also shown to the user, so these see failures too.
    r.On<TCreateSession>([this](TJobPtr &job) { WMCreateSession(job); }, TReplyDispatcher::AlsoOnFailure);
    r.On<TInitializeSession>([this](TJobPtr &job) { WMInitSession(job); }, TReplyDispatcher::AlsoOnFailure);
    // The exit goes on after a failed deletion too.
    r.On<TDeleteSession>([this](TJobPtr &job) { WMDeleteSession(job); }, TReplyDispatcher::AlsoOnFailure);
    r.OnEvent(WM_SHUTDOWNRSS, [this](auto &) { WMShutdownRSS(); });
    r.OnEvent(WM_SHUTDOWNBWS, [this](auto &) { WMShutdownBWS(); });
    r.OnEvent(WM_SHUTDOWNAPP, [this](auto &) { WMShutdownApp(); });

    m_sessionJobs = m_context.Services().makeSessionJobs ? m_context.Services().makeSessionJobs() : nullptr;
    connect(&m_context.SessionTimer(), &QTimer::timeout, this, &TSessionArea::SessionTimerTimer);
    m_initSessionTimer.setSingleShot(true);
    m_initSessionTimer.setInterval(2500);
    // The saved torrents wait on it: a coarse timer could add up to 125 ms.
    m_initSessionTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_initSessionTimer, &QTimer::timeout, this, &TSessionArea::InitSessionTimerTimer);
    m_drainTimer.setInterval(250);
    connect(&m_drainTimer, &QTimer::timeout, this, &TSessionArea::DrainAlerts);
    m_drainDoneTimer.setInterval(10);
    connect(&m_drainDoneTimer, &QTimer::timeout, this, [this] {
        if (!m_drain) return;
        if (m_drain->drained) {
            EndDrain();
        } else if (m_drain->resumeSaved && !m_drain->savedSeen) {
            // No need to wait for the next alert job to find out.
            m_drain->savedSeen = true;
            DrainAlerts();
            if (m_drainTimer.isActive()) m_drainTimer.start();
        }
    });
    if (const auto &inhibitor = m_context.Services().shutdownInhibitor)
        connect(inhibitor.get(), &TLogindInhibitor::prepareForShutdown, this,
                &TSessionArea::PrepareForShutdown);
}

// ---- Session start

void TSessionArea::FormShow()
{
    if (!FirstShowPending) return;
    FirstShowPending = false;
    FormShowOnce();
}

void TSessionArea::FormShowOnce()
{
    // A file that cannot be tidied is logged and left; the session starts anyway.
    ConvertStartedFiles(TorrentsFolder());
    RemoveOrphanStartupFiles(TorrentsFolder());
    RemoveLeftoverTemporaryFiles(TorrentsFolder());

    TRegistry reg;
    if (reg.OpenKey(BrambleworthKey, true)) {
        WriteBoolOption(reg, QStringLiteral("Terminating"), false);
        if (ReadBoolOption(reg, QStringLiteral("WizardFirstRun"), true)) {
            WriteBoolOption(reg, QStringLiteral("WizardFirstRun"), false);
            FirstRun = true;
        }
    }
    AskForAssociation();
    // The exit may have begun while the question was open: no session then.
    if (Global().GetTerminating()) return;
    if (m_peers.navigation) m_peers.navigation->BuildNavBar();
    m_context.QueueEngineJob(new TCreateSession(m_context.Reply()));
}

void TSessionArea::WMCreateSession(TJobPtr &job)
{
    // Once the exit has begun the session is only deleted: its deletion is
    // queued already, so anything queued now would follow it.
    if (Global().GetTerminating()) return;
    const auto &j = As<TCreateSession>(job);
    if (j.Failed()) {
        ReportSessionFailure();
        return;
    }
    if (j.Result == 0) {
        ErrorLog().Log("WMCreateSession Result = %d", j.Result);
        ReportSessionFailure();
        return;
    }
    if (!TSettingsObjects::Current()) return;
    // Queued one after the other; the engine takes them in any order.
    m_context.QueueEngineJob(new TSetAlertMaskCategory(SessionParamsObj().AlertMask(), m_context.Reply()));
    m_context.QueueEngineJob(new TSetSessionSettings(SessionSettingsObj().GetRecord(), m_context.Reply()));
    m_context.QueueEngineJob(new TSetProxySettings(ProxySettingsObj().GetRecord(), m_context.Reply()));
    m_context.QueueEngineJob(new TSetDhtSettings(DhtSettingsObj().GetRecord(), m_context.Reply()));
    m_context.QueueEngineJob(new TSetPeSettings(PeSettingsObj().GetRecord(), m_context.Reply()));
    if (SessionParamsObj().ip_filtering == 1) m_context.QueueEngineJob(new TSetIpFilter(m_context.Reply()));
    m_context.QueueEngineJob(new TInitializeSession(SessionParamsObj().GetRecord(), m_context.Reply()));
}

void TSessionArea::WMInitSession(TJobPtr &job)
{
    // A refresh or a deferred start-up begun now would outlive the session.
    if (Global().GetTerminating()) return;
    const auto &j = As<TInitializeSession>(job);
    if (j.Failed()) {
        ReportSessionFailure();
        return;
    }
    const bool running = j.Result != 0;
    if (running) {
        m_initSessionTimer.start();
        m_context.SessionTimer().start();
    } else {
        m_initSessionTimer.stop();
        m_context.SessionTimer().stop();
        ErrorLog().Log("WMInitSession Result = %d", j.Result);
        ReportSessionFailure();
    }
    m_context.SessionPaused = !running;
    m_list.TorrentModel().SetSessionPaused(m_context.SessionPaused);
}

void TSessionArea::AskForAssociation()
{
    QAction *alwaysCheck = m_context.Action(QStringLiteral("actAlwaysPerformCheck"));
    if (!alwaysCheck || !alwaysCheck->isChecked()) return;
    if (TAssociationArea::IsFileAssociated(QStringLiteral(".torrent"), QStringLiteral("Brambleworth")))
        return;
    m_tray.PlayResourceSound(QStringLiteral("DOG_BARK_WAV"));
    IPrompts *prompts = m_context.Prompts();
    if (prompts && prompts->AskAssociation(alwaysCheck, &m_context.Window()) && m_peers.association)
        m_peers.association->RegisterAssociation();
}

void TSessionArea::ReportSessionFailure()
{
    if (m_sessionFailureShown) return;
    m_sessionFailureShown = true;
    // Not inside the reply handler: the notice waits for the user.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_context.Prompts())
                m_context.Prompts()->Inform(m_context.Title(), QString::fromLatin1(SessionFailureText),
                                            &m_context.Window());
        },
        Qt::QueuedConnection);
}

void TSessionArea::InitSessionTimerTimer()
{
    m_initSessionTimer.stop();
    if (Global().GetTerminating()) return;
    // The first idle refresh waits one full interval.
    if (m_peers.markIdleRefresh) m_peers.markIdleRefresh();
    if (FirstRun && m_peers.showWizard && m_context.Prompts())
        m_context.Prompts()->OpenFirstRunWizard(m_peers.showWizard);
    // The wizard's own loop may have run the exit.
    if (Global().GetTerminating()) return;
    DdeAttached = true;

    QAction *optimized = m_context.Action(QStringLiteral("actOptimizedSettingsApplied"));
    if (optimized && !optimized->isChecked() && TSettingsObjects::Current()) {
        optimized->setChecked(true);
        ApplyOptimizedSettings();
    }
    if (m_peers.antivirus) m_peers.antivirus->Prepare();

    TListArea::TraceStartup(QStringLiteral("session started"));
    // The list shows torrents in the order they came, not by info-hash, which
    // would shuffle it at every start.
    const QStringList savedFiles = SavedTorrentFiles(TorrentsFolder());
    m_intake.QueueAddTorrents(savedFiles);
    // A magnet link whose metadata never came has no ".torrent": its resume
    // data holds the info-hash and trackers, and the engine goes on fetching.
    for (const QString &hash : MagnetsWithoutMetadata(TorrentsFolder()))
        m_intake.QueueAddMagnet(MagnetLinkOf(hash));

    m_intake.QueueArguments(m_commandLine);
    bool torrentAdded = !savedFiles.isEmpty();
    for (const QString &arg : m_commandLine) {
        QString text;
        torrentAdded = torrentAdded || ClassifyArgument(arg, text) != TArgumentKind::None;
    }
    // A user who starts the program with torrents to look at stays where they
    // are, except on the first run.
    if (m_peers.showSearchPage) m_peers.showSearchPage(!torrentAdded || FirstRun);
    if (m_peers.schedule) m_peers.schedule->Start();
    if (m_peers.services) m_peers.services->StartDeferred();
}

void TSessionArea::ApplyOptimizedSettings()
{
    ApplySessionPreset(SessionSettingsObj(), spOptimized);
}

// ---- Refresh loop and session replies

void TSessionArea::SessionTimerTimer()
{
    if (!m_sessionJobs) return;
    m_context.QueueEngineJob(m_sessionJobs->PopAlerts(m_context.Reply()));
    if (Global().GetTerminating()) return;
    m_context.QueueEngineJob(m_sessionJobs->UpdateStatus(m_context.Reply()));
    m_list.QueueStatusJobs(*m_sessionJobs);
    m_list.WriteListObserver();
}

void TSessionArea::SetAlertMask()
{
    // With no session up the mask goes out with the next session start.
    if (!m_context.SessionTimer().isActive() || !m_sessionJobs || !TSettingsObjects::Current()) return;
    m_context.QueueEngineJob(
        m_sessionJobs->SetAlertMaskCategory(quint32(SessionParamsObj().AlertMask()), m_context.Reply()));
}

// The engine answers 0 for a refused call; such a reply changes nothing.
void TSessionArea::WMPauseSession(TJobPtr &job)
{
    if (As<TPauseSession>(job).Result == 0) return;
    m_context.SessionPaused = true;
    m_list.TorrentModel().SetSessionPaused(true);
    emit sessionPausedChanged(true);
}

void TSessionArea::WMResumeSession(TJobPtr &job)
{
    if (As<TResumeSession>(job).Result == 0) return;
    m_context.SessionPaused = false;
    m_list.TorrentModel().SetSessionPaused(false);
    emit sessionPausedChanged(false);
}

// ---- Exit

void TSessionArea::popExitClick()
{
    if (Global().GetTerminating()) return;
    Global().SetTerminating(true);
    m_closeQueryAttached = false;
    m_context.SessionTimer().stop();
    m_initSessionTimer.stop();
    if (m_peers.schedule) m_peers.schedule->SchedulerTimer().stop();
    // The user sees the exit at once: the window goes before anything that
    // may take a moment, and nothing below waits on a server.
    m_context.Window().hide();
    emit exitStarted();
    THttpClient::AbortAll();
    if (m_peers.services) m_peers.services->Stop();
    DdeAttached = false;
    m_tray.Detach();
    if (m_peers.stopBrowser) m_peers.stopBrowser();
    WriteShutdownRegistry();
    EndDialogsForExit();
    CloseOpenQuestions();
    m_tray.ShowTrayBalloon(QStringLiteral("Brambleworth"), QStringLiteral("Terminating. Please wait..."),
                           TBalloonFlags::bfInfo, true);
    if (m_peers.saveFeeds) m_peers.saveFeeds();
    if (m_peers.antivirus) m_peers.antivirus->Terminate();
    // Jobs already running finish first; the window keeps handling messages.
    QTimer::singleShot(1000, this, [this] {
        if (TWorkThreadPool *feeds = FeedPool())
            StopPool(feeds, WM_SHUTDOWNRSS);
        else if (TWorkThreadPool *search = SearchPool())
            StopPool(search, WM_SHUTDOWNBWS);
        else
            SessionEnd();
    });
}

void TSessionArea::CloseOpenQuestions()
{
    // A question still open (the association or update offer) would stay on
    // screen through the exit, and its own loop would hold the start's code
    // that opened it: it counts as closed unanswered.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QDialog *>(w);
        if (dialog && dialog->isVisible() && dialog->isModal()) dialog->reject();
    }
}

TWorkThreadPool *TSessionArea::FeedPool() const
{
    return m_peers.feedPool ? m_peers.feedPool() : nullptr;
}

TWorkThreadPool *TSessionArea::SearchPool() const
{
    return m_peers.searchPool ? m_peers.searchPool() : nullptr;
}

void TSessionArea::PrepareForShutdown(bool start)
{
    // Only a power-off under way ends the run; one given up changes nothing.
    if (!start) return;
    AbortSessionOnExit = true;
    popExitClick();
}

void TSessionArea::WriteShutdownRegistry()
{
    try {
        if (m_peers.collectOptions) m_peers.collectOptions();
        const QMainWindow &window = m_context.Window();
        WriteShutdownOptions(true, m_context.Options(), window.isMaximized(), window.normalGeometry());
    } catch (...) {
        // The exit goes on whatever the store says.
    }
}

void TSessionArea::StopPool(TWorkThreadPool *pool, int endMessage)
{
    // A pool with no live worker never reports its end: continue at once.
    if (pool->ThreadCount() == 0) {
        m_context.Post(endMessage);
        return;
    }
    QMainWindow *window = &m_context.Window();
    pool->Terminate([window, endMessage](TWorkThreadPool *p) {
        PostWindowMessage(window, endMessage, 0, reinterpret_cast<std::uintptr_t>(p));
    });
}

void TSessionArea::WMShutdownRSS()
{
    ErrorLog().Log("[WMShutdownRSS]");
    if (TWorkThreadPool *search = SearchPool())
        StopPool(search, WM_SHUTDOWNBWS);
    else
        SessionEnd();
}

void TSessionArea::WMShutdownBWS()
{
    ErrorLog().Log("[WMShutdownBWS]");
    SessionEnd();
}

// The session part of the exit: pause, let the engine's last alerts out for
// a moment, then delete the session (which writes the resume data). The
// resume data is asked for at once; the drain ends early once it is written
// and an alert job after that found the queue empty.
void TSessionArea::SessionEnd()
{
    TListArea::TraceStartup(QStringLiteral("exit: session end"));
    m_context.QueueEngineJob(new TPauseSession(m_context.Reply()));
    m_drain = std::make_shared<TDrainState>();
    TWorkDoneEvent reply = m_context.Reply();
    m_context.QueueEngineJob(new TSaveResumeData([state = m_drain, reply](TCustomWorkObject *job) {
        state->resumeSaved = true;
        reply(job);
    }));
    const int n = m_list.TorrentModel().rowCount();
    m_drainSeconds = std::min(5, std::max(1, n));
    m_drainStarted = QDateTime::currentMSecsSinceEpoch();
    // The window keeps handling messages meanwhile; the alert replies land as
    // they come.
    DrainAlerts();
    m_drainTimer.start();
    m_drainDoneTimer.start();
}

void TSessionArea::DrainAlerts()
{
    if (!m_drain) return;
    if (QDateTime::currentMSecsSinceEpoch() - m_drainStarted < qint64(m_drainSeconds) * 1000 &&
        !m_drain->drained) {
        // An alert job queued once the resume data is written that finds
        // nothing left ends the drain.
        m_context.QueueEngineJob(
            new TPopAlerts([state = m_drain, reply = m_context.Reply(),
                            afterSave = m_drain->resumeSaved.load()](TCustomWorkObject *job) {
                if (afterSave && !job->Failed() && static_cast<TPopAlerts *>(job)->Count <= 0)
                    state->drained = true;
                reply(job);
            }));
        return;
    }
    EndDrain();
}

void TSessionArea::EndDrain()
{
    if (!m_drain) return;
    m_drain.reset();
    TListArea::TraceStartup(QStringLiteral("exit: drain over"));
    m_drainTimer.stop();
    m_drainDoneTimer.stop();
    const int n = m_list.TorrentModel().rowCount();
    const int timeout = std::min(30, std::max(10, 3 * n));
    const bool abort = AbortSessionOnExit || m_context.IsChecked(QStringLiteral("actAbortOnShutdown"));
    m_context.QueueEngineJob(new TDeleteSession(timeout, abort, m_context.Reply()));
}

void TSessionArea::WMDeleteSession(TJobPtr &)
{
    TListArea::TraceStartup(QStringLiteral("exit: session deleted"));
    // Scans still queued are dropped and the anti-virus library is finalised.
    if (m_peers.antivirus) m_peers.antivirus->Stop();
    if (m_context.EnginePool()) StopPool(m_context.EnginePool(), WM_SHUTDOWNAPP);
}

void TSessionArea::WMShutdownApp()
{
    ErrorLog().Log("[WMShutdownApp]");
    TListArea::TraceStartup(QStringLiteral("exit: closing"));
    m_closeQueryAttached = false;
    m_context.Window().close();
    emit closed();
}

// ---- The engine's own refresh jobs

namespace {
class TEngineSessionJobs : public ISessionJobFactory
{
public:
    TCustomWorkObject *PopAlerts(TWorkDoneEvent done) override { return new TPopAlerts(std::move(done)); }
    TCustomWorkObject *UpdateStatus(TWorkDoneEvent done) override
    {
        return new TUpdateStatus(std::move(done));
    }
    TCustomWorkObject *TorrentStatus(const QString &infoHash, TWorkDoneEvent done) override
    {
        return new TGetTorrentStatus(infoHash, std::move(done));
    }
    TCustomWorkObject *SetAlertMaskCategory(quint32 mask, TWorkDoneEvent done) override
    {
        return new TSetAlertMaskCategory(int32_t(mask), std::move(done));
    }
    TCustomWorkObject *ChangedStatus(TWorkDoneEvent done) override
    {
        return new TGetChangedStatus(std::move(done));
    }
};
} // namespace

std::unique_ptr<ISessionJobFactory> MakeEngineSessionJobs()
{
    return std::make_unique<TEngineSessionJobs>();
}
