// The reply table, the session replies handled by the window itself, and the
// refresh tick.
#include "MainForm.h"

#include "DetailPages.h"
#include "ErrorLogUnit.h"
#include "GlobalUnit.h"
#include "Messages.h"
#include "TorrentListModel.h"
#include "TorrentViewSource.h"
#include "engine/SessionJobsUnit.h"
#include "engine/TorrentJobsUnit.h"
#include "settings/SettingsObjectsUnit.h"

namespace {
template <class J> J &As(TJobPtr &job)
{
    return dynamic_cast<J &>(*job);
}
} // namespace

void TBrambleworthForm::RegisterReplies()
{
    TReplyDispatcher &r = m_context.Replies();
    r.RouteStandard();
    r.On<TPauseSession>([this](TJobPtr &job) { WMPauseSession(job); });
    r.On<TResumeSession>([this](TJobPtr &job) { WMResumeSession(job); });
    r.On<TSetActiveLimits>([this](TJobPtr &job) { WMActiveLimits(job); });
    r.On<TDownloadRateLimit>([this](TJobPtr &job) { WMDownloadRate(job); });
    r.On<TUploadRateLimit>([this](TJobPtr &job) { WMUploadRate(job); });
    // A failed start is also shown to the user, so these see failures too.
    r.On<TCreateSession>([this](TJobPtr &job) { WMCreateSession(job); }, TReplyDispatcher::AlsoOnFailure);
    r.On<TInitializeSession>([this](TJobPtr &job) { WMInitSession(job); }, TReplyDispatcher::AlsoOnFailure);
    m_intake = std::make_unique<TIntakeArea>(m_context, m_list->TorrentModel());
    m_intake->RegisterReplies();
    // The exit goes on after a failed deletion too.
    r.On<TDeleteSession>([this](TJobPtr &job) { WMDeleteSession(job); }, TReplyDispatcher::AlsoOnFailure);
    m_list->RegisterReplies();
    connect(m_list.get(), &TListArea::statusApplied, this,
            [this](const QString &hash) { m_details->DetailsStatusApplied(hash); });
    m_details = std::make_unique<TDetailsArea>(m_context, *m_tray, m_list->TorrentModel());
    m_details->Build(m_detailPagesHost, m_list->TorrentStatsPage());
    TDetailPages *pages = m_details->Pages();
    connect(this, &TBrambleworthForm::torrentSelectionChanged, pages, &TDetailPages::SelectionChanged);
    connect(this, &TBrambleworthForm::torrentRemoved, pages, &TDetailPages::TorrentRemoved);
    connect(m_details.get(), &TDetailsArea::navBarCountsDue, this, [this] {
        if (m_navigation) m_navigation->UpdateNavBarCounts();
    });
    m_details->RegisterReplies();
    RegisterCommandReplies();
    r.OnEvent(WM_SHUTDOWNBWS, [this](auto &) { WMShutdownBWS(); });
    r.OnEvent(WM_SHUTDOWNAPP, [this](auto &) { WMShutdownApp(); });
}

void TBrambleworthForm::customEvent(QEvent *e)
{
    if (!m_context.Replies().Dispatch(e)) QMainWindow::customEvent(e);
}

// The engine answers 0 for a refused call; such a reply changes nothing.
void TBrambleworthForm::WMPauseSession(TJobPtr &job)
{
    if (As<TPauseSession>(job).Result == 0) return;
    m_pauseResumeCaption = QStringLiteral("&Resume Session");
    m_pauseResumeImage = 89;
    m_context.SessionPaused = true;
    m_list->TorrentModel().SetSessionPaused(true);
    SyncPauseResumeButton();
}

void TBrambleworthForm::WMResumeSession(TJobPtr &job)
{
    if (As<TResumeSession>(job).Result == 0) return;
    m_pauseResumeCaption = QStringLiteral("&Pause Session");
    m_pauseResumeImage = 90;
    m_context.SessionPaused = false;
    m_list->TorrentModel().SetSessionPaused(false);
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

void TBrambleworthForm::SessionTimerTimer()
{
    if (!m_sessionJobs) return;
    m_context.QueueEngineJob(m_sessionJobs->PopAlerts(m_context.Reply()));
    if (Global().GetTerminating()) return;
    m_context.QueueEngineJob(m_sessionJobs->UpdateStatus(m_context.Reply()));
    m_list->QueueStatusJobs(*m_sessionJobs);
    m_list->WriteListObserver();
}

void TBrambleworthForm::SetAlertMask()
{
    // With no session up the mask goes out with the next session start.
    if (!m_context.SessionTimer().isActive() || !m_sessionJobs || !TSettingsObjects::Current()) return;
    m_context.QueueEngineJob(
        m_sessionJobs->SetAlertMaskCategory(quint32(SessionParamsObj().AlertMask()), m_context.Reply()));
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
