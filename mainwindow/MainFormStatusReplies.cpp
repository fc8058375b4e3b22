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
template <class J> QString HashOfJob(const TCustomWorkObject &job)
{
    const auto *j = dynamic_cast<const J *>(&job);
    return j ? j->Hash : QString();
}

template <class J> std::unique_ptr<J> TakeAs(TJobPtr &job)
{
    if (!dynamic_cast<J *>(job.get())) return nullptr;
    return std::unique_ptr<J>(static_cast<J *>(job.release()));
}
} // namespace

void TBrambleworthForm::RegisterDetailReplies()
{
    BuildDetailPages();
    auto route = [this](int msg, const char *name, void (TBrambleworthForm::*handler)(TJobPtr &),
                        TReplyDispatcher::TorrentOf torrentOf) {
        m_replies.Route(
            msg, QLatin1String(name),
            {[this, handler](TJobPtr &job) { (this->*handler)(job); }, std::move(torrentOf), false});
    };
    route(WM_TORRENTINFO, "WMTorrentInfo", &TBrambleworthForm::WMTorrentInfo, &HashOfJob<TTorrentInfo>);
    route(WM_TORRENTFILES, "WMTorrentFiles", &TBrambleworthForm::WMTorrentFiles, &HashOfJob<TTorrentFiles>);
    route(WM_TORRENTPIECES, "WMTorrentPieces", &TBrambleworthForm::WMTorrentPieces,
          &HashOfJob<TTorrentPieces>);
    route(WM_CONNECTEDPEERS, "WMConnectedPeers", &TBrambleworthForm::WMConnectedPeers,
          &HashOfJob<TGetConnectedPeers>);
    route(WM_FULLPEERLIST, "WMFullPeerList", &TBrambleworthForm::WMFullPeerList,
          &HashOfJob<TGetFullPeerList>);
    route(WM_SESSIONSTATUS, "WMSessionStatus", &TBrambleworthForm::WMSessionStatus, nullptr);
    route(WM_POPALERTS, "WMPopAlerts", &TBrambleworthForm::WMPopAlerts, nullptr);
    m_replies.RouteEvent(WM_DETAILTABS, QStringLiteral("WMDetailTabs"),
                         [this](WindowMessageEvent &m) { WMDetailTabs(m); });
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
    SetSpeedCaptions(m_details->DownGauge().Caption, m_details->UpGauge().Caption);
}

void TBrambleworthForm::WMPopAlerts(TJobPtr &job)
{
    m_details->AppendAlerts(dynamic_cast<const TPopAlerts &>(*job).Alerts);
}
