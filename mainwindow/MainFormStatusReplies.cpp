// The status replies of the detail pages and the session: information, files,
// pieces, connected and full peers, session status and alerts. Failures are
// logged by the reply path; a reply for a torrent that is gone or no longer
// shown only frees its job.
#include "DetailPages.h"
#include "MainForm.h"

#include "Messages.h"
#include "engine/SessionJobsUnit.h"
#include "engine/TorrentJobsUnit.h"

namespace {
template <class J> std::unique_ptr<J> TakeAs(TJobPtr &job)
{
    if (!dynamic_cast<J *>(job.get())) return nullptr;
    return std::unique_ptr<J>(static_cast<J *>(job.release()));
}
} // namespace

void TBrambleworthForm::RegisterDetailReplies()
{
    BuildDetailPages();
    TReplyDispatcher &r = m_context.Replies();
    const int forTorrent = TReplyDispatcher::ForListedTorrent;
    r.On<TTorrentInfo>([this](TJobPtr &job) { WMTorrentInfo(job); }, forTorrent);
    r.On<TTorrentFiles>([this](TJobPtr &job) { WMTorrentFiles(job); }, forTorrent);
    r.On<TTorrentPieces>([this](TJobPtr &job) { WMTorrentPieces(job); }, forTorrent);
    r.On<TGetConnectedPeers>([this](TJobPtr &job) { WMConnectedPeers(job); }, forTorrent);
    r.On<TGetFullPeerList>([this](TJobPtr &job) { WMFullPeerList(job); }, forTorrent);
    r.On<TUpdateStatus>([this](TJobPtr &job) { WMSessionStatus(job); });
    r.On<TPopAlerts>([this](TJobPtr &job) { WMPopAlerts(job); });
    r.OnEvent(WM_DETAILTABS, [this](WindowMessageEvent &m) { WMDetailTabs(m); });
}

void TBrambleworthForm::WMTorrentInfo(TJobPtr &job)
{
    const auto &j = dynamic_cast<const TTorrentInfo &>(*job);
    m_details->ApplyInfo(j.Hash, j.Info);
}

void TBrambleworthForm::WMTorrentFiles(TJobPtr &job)
{
    const auto &j = dynamic_cast<const TTorrentFiles &>(*job);
    m_details->ApplyFiles(j.Hash, j.Files);
}

void TBrambleworthForm::WMTorrentPieces(TJobPtr &job)
{
    const auto &j = dynamic_cast<const TTorrentPieces &>(*job);
    m_details->ApplyPieces(j.Hash, j.Rec());
}

// The record keeps the peer jobs of the shown torrent; any other is freed here.
void TBrambleworthForm::WMConnectedPeers(TJobPtr &job)
{
    m_details->ApplyConnectedPeers(TakeAs<TGetConnectedPeers>(job));
}

void TBrambleworthForm::WMFullPeerList(TJobPtr &job)
{
    m_details->ApplyFullPeerList(TakeAs<TGetFullPeerList>(job));
}

void TBrambleworthForm::WMSessionStatus(TJobPtr &job)
{
    const auto &j = dynamic_cast<const TUpdateStatus &>(*job);
    m_details->ApplySessionStatus(j);
    m_tray->SetSpeedCaptions(m_details->DownGauge().Caption, m_details->UpGauge().Caption);
}

void TBrambleworthForm::WMPopAlerts(TJobPtr &job)
{
    m_details->AppendAlerts(dynamic_cast<const TPopAlerts &>(*job).Alerts);
}
