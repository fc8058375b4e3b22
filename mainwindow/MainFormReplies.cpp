// The reply table, the session replies handled by the window itself, and the
// refresh tick.
#include "MainForm.h"

#include "ErrorLogUnit.h"
#include "GlobalUnit.h"
#include "Messages.h"
#include "TorrentListModel.h"
#include "TorrentViewSource.h"
#include "engine/SessionJobsUnit.h"
#include "engine/TorrentJobsUnit.h"
#include "settings/SettingsObjectsUnit.h"

namespace {
template <class J> QString HashOf(const TCustomWorkObject &job)
{
    const auto *j = dynamic_cast<const J *>(&job);
    return j ? j->Hash : QString();
}

enum class Kind
{
    Job,   // the standard handler: log a failure, free the job
    Event, // carries no job of the window's (pool ends, application events)
};

struct ReplyRow
{
    int msg;
    const char *name;
    Kind kind;
    TReplyDispatcher::TorrentOf torrentOf = nullptr;
};

// Every message the main window receives. Handlers of other areas replace
// their row's default when they are built.
const ReplyRow replyRows[] = {
    {WM_SHUTDOWNAPP, "WMShutdownApp", Kind::Event},
    {WM_CREATESESSION, "WMCreateSession", Kind::Job},
    {WM_DELETESESSION, "WMDeleteSession", Kind::Job},
    {WM_PAUSESESSION, "WMPauseSession", Kind::Job},
    {WM_RESUMESESSION, "WMResumeSession", Kind::Job},
    {WM_DOWNLOADRATE, "WMDownloadRate", Kind::Job},
    {WM_UPLOADRATE, "WMUploadRate", Kind::Job},
    {WM_SESSIONSETTINGS, "WMSessionSettings", Kind::Job},
    {WM_PROXYSETTINGS, "WMProxySettings", Kind::Job},
    {WM_DHTSETTINGS, "WMDhtSettings", Kind::Job},
    {WM_PESETTINGS, "WMPeSettings", Kind::Job},
    {WM_IPFILTER, "WMIpFilter", Kind::Job},
    {WM_ACTIVELIMITS, "WMActiveLimits", Kind::Job},
    {WM_PROCESSALERTS, "WMProcessAlerts", Kind::Job},
    {WM_POPALERTS, "WMPopAlerts", Kind::Job},
    {WM_SESSIONSTATUS, "WMSessionStatus", Kind::Job},
    {WM_TORRENTSTATUS, "WMTorrentStatus", Kind::Job, &HashOf<TGetTorrentStatus>},
    {WM_QUEUEDOWN, "WMQueueDown", Kind::Job, &HashOf<TQueueDownTorrent>},
    {WM_QUEUEUP, "WMQueueUp", Kind::Job, &HashOf<TQueueUpTorrent>},
    {WM_DOWNLOADLIMIT, "WMDownloadLimit", Kind::Job, &HashOf<TDownLimitTorrent>},
    {WM_UPLOADLIMIT, "WMUploadLimit", Kind::Job, &HashOf<TUpLimitTorrent>},
    {WM_REANNOUNCE, "WMReannounce", Kind::Job, &HashOf<TReannounceTorrent>},
    {WM_RECHECK, "WMRecheck", Kind::Job, &HashOf<TRecheckTorrent>},
    {WM_AUTOMANAGED, "WMAutoManaged", Kind::Job, &HashOf<TAutoManagedTorrent>},
    {WM_ADDTORRENT, "WMAddTorrent", Kind::Job},
    {WM_ADDMAGNET, "WMAddMagnet", Kind::Job},
    {WM_ADDINFOHASH, "WMAddInfoHash", Kind::Job},
    {WM_REMOVETORRENT, "WMRemoveTorrent", Kind::Job, &HashOf<TRemoveTorrent>},
    {WM_RESUMETORRENT, "WMResumeTorrent", Kind::Job, &HashOf<TResumeTorrent>},
    {WM_PAUSETORRENT, "WMPauseTorrent", Kind::Job, &HashOf<TPauseTorrent>},
    {WM_TORRENTINFO, "WMTorrentInfo", Kind::Job, &HashOf<TTorrentInfo>},
    {WM_TORRENTFILES, "WMTorrentFiles", Kind::Job, &HashOf<TTorrentFiles>},
    {WM_TORRENTPIECES, "WMTorrentPieces", Kind::Job, &HashOf<TTorrentPieces>},
    {WM_ALERTCATEGORY, "WMAlertCategory", Kind::Job},
    {WM_INITSESSION, "WMInitSession", Kind::Job},
    {WM_QUEUETOP, "WMQueueTop", Kind::Job, &HashOf<TQueueTopTorrent>},
    {WM_QUEUEBOTTOM, "WMQueueBottom", Kind::Job, &HashOf<TQueueBottomTorrent>},
    {WM_CLEARERROR, "WMClearError", Kind::Job, &HashOf<TClearError>},
    {WM_SCRAPETRACKER, "WMScrapeTracker", Kind::Job, &HashOf<TScrapeTracker>},
    {WM_GETFILEPRIORITY, "WMGetFilePriority", Kind::Job},
    {WM_SETFILEPRIORITY, "WMSetFilePriority", Kind::Job, &HashOf<TSetFilePriority>},
    {WM_SETSEQUENTIAL, "WMSetSequential", Kind::Job, &HashOf<TSetSequential>},
    {WM_CONNECTEDPEERS, "WMConnectedPeers", Kind::Job, &HashOf<TGetConnectedPeers>},
    {WM_FULLPEERLIST, "WMFullPeerList", Kind::Job, &HashOf<TGetFullPeerList>},
    {WM_GETTRACKERS, "WMGetTrackers", Kind::Job},
    {WM_SETTRACKERS, "WMSetTrackers", Kind::Job},
    {WM_RENAMEFILE, "WMRenameFile", Kind::Job, &HashOf<TRenameFile>},
    {WM_MOVESTORAGE, "WMMoveStorage", Kind::Job, &HashOf<TMoveStorage>},
    {WM_LAYOUTMODE, "WMLayoutMode", Kind::Event},
    {WM_INSTALLUPDATE, "WMInstallUpdate", Kind::Event},
    {WM_SORTTORRENTSTATS, "WMSortTorrentStats", Kind::Event},
    {WM_URL, "WMUrl", Kind::Event},
    {WM_APPLYBROWSEROPTIONS, "WMApplyBrowserOptions", Kind::Event},
    {WM_LOWDISKSPACE, "WMLowDiskSpace", Kind::Event},
    {WM_FOLDERCHANGED1, "WMFolderChanged1", Kind::Event},
    {WM_FOLDERCHANGED2, "WMFolderChanged2", Kind::Event},
    {WM_WAITFAILED, "WMWaitFailed", Kind::Event},
    {WM_REBUILDDEVICES, "WMRebuildDevices", Kind::Event},
    {WM_REFILLENGINES, "WMRefillEngines", Kind::Event},
    {WM_DETAILTABS, "WMDetailTabs", Kind::Event},
    {WM_ONLINEUSERS, "WMOnlineUsers", Kind::Event},
    {WM_SAVERESUMEDATA, "WMSaveResumeData", Kind::Job},
    {WM_SHUTDOWNRSS, "WMShutdownRSS", Kind::Event},
    {WM_RSSFEEDDATA, "WMRSSFeedData", Kind::Event}, // the feed list owns its jobs
    {WM_SHUTDOWNBWS, "WMShutdownBWS", Kind::Event},
    {WM_TRACKERDATA, "WMTrackerData", Kind::Job},
    {WM_AVGINITIALIZE, "WMAVGInitialize", Kind::Job},
    {WM_AVGFINALIZE, "WMAVGFinalize", Kind::Job},
    {WM_AVGVERSION, "WMAVGVersion", Kind::Job},
    {WM_VDBVERSION, "WMVDBVersion", Kind::Job},
    {WM_AVGSCANFILE, "WMAVGScanFile", Kind::Job},
    {WM_AVGSCANPATH, "WMAVGScanPath", Kind::Job},
    {WM_UPDSINGLEFILE, "WMUpdSingleFile", Kind::Job},
    {WM_UPDMULTIFILE, "WMUpdMultiFile", Kind::Job},
    {WM_UPDINCREMENTAL, "WMUpdIncremental", Kind::Job},
};

static_assert(WM_SHUTDOWNAPP == 0x07E8 && WM_MOVESTORAGE == 0x0817);
static_assert(WM_LAYOUTMODE == 0x0BD0 && WM_UPDINCREMENTAL == 0x0BEB);
static_assert(WM_PIECEPROGRESS == 0x8BB8 && WM_FILEPROGRESS == 0x8BB9 && WM_TRAYICON == 0x0464);

template <class J> J &As(TJobPtr &job)
{
    return dynamic_cast<J &>(*job);
}
} // namespace

void TBrambleworthForm::RegisterReplies()
{
    for (const ReplyRow &r : replyRows) {
        if (r.kind == Kind::Event)
            m_replies.RouteEvent(r.msg, QLatin1String(r.name), [](WindowMessageEvent &) {});
        else
            m_replies.Route(r.msg, QLatin1String(r.name), {nullptr, r.torrentOf, false});
    }
    auto local = [this](int msg, const char *name, void (TBrambleworthForm::*handler)(TJobPtr &)) {
        m_replies.Route(msg, QLatin1String(name),
                        {[this, handler](TJobPtr &job) { (this->*handler)(job); }, nullptr, false});
    };
    local(WM_PAUSESESSION, "WMPauseSession", &TBrambleworthForm::WMPauseSession);
    local(WM_RESUMESESSION, "WMResumeSession", &TBrambleworthForm::WMResumeSession);
    local(WM_ACTIVELIMITS, "WMActiveLimits", &TBrambleworthForm::WMActiveLimits);
    local(WM_DOWNLOADRATE, "WMDownloadRate", &TBrambleworthForm::WMDownloadRate);
    local(WM_UPLOADRATE, "WMUploadRate", &TBrambleworthForm::WMUploadRate);
    // A failed start is also shown to the user, so these see failures too.
    m_replies.Route(WM_CREATESESSION, QStringLiteral("WMCreateSession"),
                    {[this](TJobPtr &job) { WMCreateSession(job); }, nullptr, true});
    m_replies.Route(WM_INITSESSION, QStringLiteral("WMInitSession"),
                    {[this](TJobPtr &job) { WMInitSession(job); }, nullptr, true});
    local(WM_ADDTORRENT, "WMAddTorrent", &TBrambleworthForm::WMAddTorrent);
    local(WM_ADDMAGNET, "WMAddMagnet", &TBrambleworthForm::WMAddMagnet);
    local(WM_ADDINFOHASH, "WMAddInfoHash", &TBrambleworthForm::WMAddInfoHash);
    // The exit goes on after a failed deletion too.
    m_replies.Route(WM_DELETESESSION, QStringLiteral("WMDeleteSession"),
                    {[this](TJobPtr &job) { WMDeleteSession(job); }, nullptr, true});
    // A failed status job must still clear its torrent's job in flight.
    m_replies.Route(WM_TORRENTSTATUS, QStringLiteral("WMTorrentStatus"),
                    {[this](TJobPtr &job) { WMTorrentStatus(job); }, &HashOf<TGetTorrentStatus>, true});
    RegisterDetailReplies(); // Detail pages
    RegisterCommandReplies();
    m_replies.RouteEvent(WM_SHUTDOWNBWS, QStringLiteral("WMShutdownBWS"),
                         [this](auto &) { WMShutdownBWS(); });
    m_replies.RouteEvent(WM_SHUTDOWNAPP, QStringLiteral("WMShutdownApp"),
                         [this](auto &) { WMShutdownApp(); });
}

void TBrambleworthForm::customEvent(QEvent *e)
{
    if (!m_replies.Dispatch(e)) QMainWindow::customEvent(e);
}

// The engine answers 0 for a refused call; such a reply changes nothing.
void TBrambleworthForm::WMPauseSession(TJobPtr &job)
{
    if (As<TPauseSession>(job).Result == 0) return;
    m_pauseResumeCaption = QStringLiteral("&Resume Session");
    m_pauseResumeImage = 89;
    SessionPaused = true;
    m_torrentModel->SetSessionPaused(true);
    SyncPauseResumeButton();
}

void TBrambleworthForm::WMResumeSession(TJobPtr &job)
{
    if (As<TResumeSession>(job).Result == 0) return;
    m_pauseResumeCaption = QStringLiteral("&Pause Session");
    m_pauseResumeImage = 90;
    SessionPaused = false;
    m_torrentModel->SetSessionPaused(false);
    SyncPauseResumeButton();
}

void TBrambleworthForm::WMActiveLimits(TJobPtr &job)
{
    const auto &j = As<TSetActiveLimits>(job);
    if (j.Result == 0 || !TSettingsObjects::Current()) return;
    TSessionSettingsObj &s = SessionSettingsObj();
    s.Lock();
    s.active_downloads = j.ActiveDownloads;
    s.active_seeds = j.ActiveSeeds;
    s.active_limit = j.ActiveLimit;
    s.dont_count_slow_torrents = j.DontCountSlowTorrents ? 1 : 0;
    s.Unlock();
}

// The engine answers the limit now in force (-1 unlimited), or 0 when it
// refused the call.
void TBrambleworthForm::WMDownloadRate(TJobPtr &job)
{
    const int rate = As<TDownloadRateLimit>(job).Rate;
    if ((rate > 0 || rate == -1) && TSettingsObjects::Current()) SessionParamsObj().download_limit = rate;
}

void TBrambleworthForm::WMUploadRate(TJobPtr &job)
{
    const int rate = As<TUploadRateLimit>(job).Rate;
    if ((rate > 0 || rate == -1) && TSettingsObjects::Current()) SessionParamsObj().upload_limit = rate;
}

void TBrambleworthForm::QueueEngineJob(TCustomWorkObject *job)
{
    if (!job) return;
    if (m_services.engineJobObserver) m_services.engineJobObserver(*job);
    if (m_engineWorkPool)
        m_engineWorkPool->AddWork(job);
    else
        delete job;
}

void TBrambleworthForm::SessionTimerTimer()
{
    if (!m_sessionJobs) return;
    QueueEngineJob(m_sessionJobs->PopAlerts(ReplyTo(this, WM_POPALERTS)));
    if (Global().GetTerminating()) return;
    QueueEngineJob(m_sessionJobs->UpdateStatus(ReplyTo(this, WM_SESSIONSTATUS)));
    // Every row the filter shows, in list order; a torrent whose last status
    // job is still unanswered gets no second one, so a slow engine never
    // builds up a backlog and replies never overtake each other.
    const int rows = m_torrentProxy->rowCount();
    for (int r = 0; r < rows; ++r) {
        const int source = m_torrentProxy->mapToSource(m_torrentProxy->index(r, 0)).row();
        const TorrentViewSource *t = m_torrentModel->At(source);
        if (!t || m_statusInFlight.contains(t->Hash())) continue;
        TCustomWorkObject *job = m_sessionJobs->TorrentStatus(t->Hash(), ReplyTo(this, WM_TORRENTSTATUS));
        if (!job) continue;
        m_statusInFlight.insert(t->Hash());
        QueueEngineJob(job);
    }
    WriteListObserver();
}

void TBrambleworthForm::SetAlertMask()
{
    // With no session up the mask goes out with the next session start.
    if (!m_sessionTimer.isActive() || !m_sessionJobs || !TSettingsObjects::Current()) return;
    QueueEngineJob(m_sessionJobs->SetAlertMaskCategory(quint32(SessionParamsObj().AlertMask()),
                                                       ReplyTo(this, WM_ALERTCATEGORY)));
}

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
};
} // namespace

std::unique_ptr<ISessionJobFactory> MakeEngineSessionJobs()
{
    return std::make_unique<TEngineSessionJobs>();
}
