// The engine session's life in the window: the first showing starts it, the
// creation reply sends the settings and the initialisation, the initialisation
// reply starts the refresh, the deferred start-up adds the saved torrents and
// the command line's; the exit pauses, drains and deletes it.
#include "MainForm.h"
#include "WindowFolders.h"

#include "CommandLine.h"
#include "ErrorLogUnit.h"
#include "GlobalUnit.h"
#include "Messages.h"
#include "Prompts.h"
#include "Registry.h"
#include "SpecialFolders.h"
#include "StartupFiles.h"
#include "TorrentListModel.h"
#include "engine/SessionJobsUnit.h"
#include "settings/SettingsObjectsUnit.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <algorithm>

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

void TBrambleworthForm::FormShow()
{
    if (!FirstShowPending) return;
    FirstShowPending = false;
    FormShowOnce();
}

void TBrambleworthForm::FormShowOnce()
{
    // A file that cannot be tidied is logged and left; the session starts anyway.
    ConvertStartedFiles(TorrentsFolder());
    RemoveOrphanStartupFiles(TorrentsFolder());

    TRegistry reg;
    if (reg.OpenKey(BrambleworthKey, true)) {
        WriteBoolOption(reg, QStringLiteral("Terminating"), false);
        if (ReadBoolOption(reg, QStringLiteral("WizardFirstRun"), true)) {
            WriteBoolOption(reg, QStringLiteral("WizardFirstRun"), false);
            FirstRun = true;
        }
    }
    m_navigation->BuildNavBar();
    m_context.QueueEngineJob(new TCreateSession(m_context.Reply()));
}

void TBrambleworthForm::WMCreateSession(TJobPtr &job)
{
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

void TBrambleworthForm::WMInitSession(TJobPtr &job)
{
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
    m_list->TorrentModel().SetSessionPaused(m_context.SessionPaused);
}

void TBrambleworthForm::ReportSessionFailure()
{
    if (m_sessionFailureShown) return;
    m_sessionFailureShown = true;
    // Not inside the reply handler: the notice waits for the user.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_context.Services().prompts)
                m_context.Services().prompts->Inform(m_context.Title(),
                                                     QString::fromLatin1(SessionFailureText), this);
        },
        Qt::QueuedConnection);
}

void TBrambleworthForm::InitSessionTimerTimer()
{
    m_initSessionTimer.stop();
    if (Global().GetTerminating()) return;
    DdeAttached = true;

    QAction *optimized = Action(QStringLiteral("actOptimizedSettingsApplied"));
    if (optimized && !optimized->isChecked() && TSettingsObjects::Current()) {
        optimized->setChecked(true);
        ApplyOptimizedSettings();
    }

    const QFileInfoList saved = QDir(TorrentsFolder())
                                    .entryInfoList({QStringLiteral("*.torrent")},
                                                   QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo &info : saved) {
        const QFile::Permissions permissions = QFile::permissions(info.filePath());
        if (!(permissions & QFile::WriteOwner))
            QFile::setPermissions(info.filePath(), permissions | QFile::WriteOwner);
        m_intake->QueueAddTorrent(info.filePath());
    }

    m_intake->QueueArguments(m_commandLine);
    m_schedule->Start();
}

void TBrambleworthForm::ApplyOptimizedSettings()
{
    TSessionSettingsObj &s = SessionSettingsObj();
    s.Lock();
    s.tracker_completion_timeout = 20;
    s.tracker_receive_timeout = 30;
    s.stop_tracker_timeout = 5;
    s.tracker_maximum_response_length = 2097152;
    s.piece_timeout = 10;
    s.request_timeout = 30;
    s.request_queue_time = 3.0f;
    s.max_allowed_in_request_queue = 250;
    s.max_out_request_queue = 300;
    s.whole_pieces_threshold = 20;
    s.peer_timeout = 120;
    s.urlseed_timeout = 10;
    s.urlseed_pipeline_size = 5;
    s.urlseed_wait_retry = 20;
    s.file_pool_size = 40;
    s.allow_multiple_connections_per_ip = 0;
    s.max_failcount = 3;
    s.min_reconnect_time = 60;
    s.peer_connect_timeout = 7;
    s.ignore_limits_on_local_network = 1;
    // The preset's 0 meant "as fast as the engine likes" to the old engine;
    // to this one it means no outgoing connections at all, so it gets this
    // engine's own default instead.
    s.connection_speed = 30;
    s.send_redundant_have = 0;
    s.lazy_bitfields = 1;
    s.inactivity_timeout = 300;
    s.unchoke_interval = 15;
    s.peer_turnover_cutoff = 1.0f;
    s.auto_scrape_interval = 1800;
    s.max_peerlist_size = 10000;
    s.prioritize_partial_pieces = 1;
    s.rate_limit_ip_overhead = 1;
    s.optimistic_unchoke_multiplier = 4;
    s.num_want = 300;
    s.initial_picker_threshold = 8;
    s.allowed_fast_set_size = 10;
    s.max_outstanding_disk_bytes_per_connection = 0;
    s.handshake_timeout = 5;
    s.use_dht_as_fallback = 0;
    s.free_torrent_hashes = 1;
    s.upnp_ignore_nonrouters = 0;
    s.send_buffer_watermark = 81920;
    s.auto_upload_slots = 1;
    s.use_parole_mode = 1;
    s.cache_size = 1024;
    s.cache_expiry = 60;
    s.outgoing_ports_lo = 0;
    s.outgoing_ports_hi = 0;
    s.active_downloads = 8;
    s.active_seeds = 5;
    s.active_limit = 15;
    s.dont_count_slow_torrents = 1;
    s.auto_manage_interval = 30;
    s.share_ratio_limit = 2.0f;
    s.seed_time_ratio_limit = 7.0f;
    s.seed_time_limit = 0;
    s.peer_turnover = 0.02f;
    s.close_redundant_connections = 1;
    s.auto_scrape_min_interval = 300;
    s.min_announce_interval = 60;
    s.auto_manage_startup = 120;
    s.ResetIndex = 1;
    s.Unlock();
}

// The session part of the exit: pause, let the engine's last alerts out for
// a moment, then delete the session (which writes the resume data).
void TBrambleworthForm::SessionEnd()
{
    m_context.QueueEngineJob(new TPauseSession(m_context.Reply()));
    const int n = m_list->TorrentModel().rowCount();
    m_drainSeconds = std::min(5, std::max(1, n));
    m_drainStarted = QDateTime::currentMSecsSinceEpoch();
    // The window keeps handling messages meanwhile; the alert replies land as
    // they come.
    DrainAlerts();
    m_drainTimer.start();
}

void TBrambleworthForm::DrainAlerts()
{
    if (QDateTime::currentMSecsSinceEpoch() - m_drainStarted < qint64(m_drainSeconds) * 1000) {
        m_context.QueueEngineJob(new TPopAlerts(m_context.Reply()));
        return;
    }
    m_drainTimer.stop();
    const int n = m_list->TorrentModel().rowCount();
    const int timeout = std::min(30, std::max(10, 3 * n));
    const QAction *abortOption = Action(QStringLiteral("actAbortOnShutdown"));
    const bool abort = AbortSessionOnExit || (abortOption && abortOption->isChecked());
    m_context.QueueEngineJob(new TDeleteSession(timeout, abort, m_context.Reply()));
}

void TBrambleworthForm::WMDeleteSession(TJobPtr &job)
{
    if (m_context.AvgPool()) m_context.AvgPool()->Terminate({});
    if (m_context.EnginePool()) StopPool(m_context.EnginePool(), WM_SHUTDOWNAPP);
}
