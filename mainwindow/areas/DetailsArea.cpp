#include "DetailsArea.h"

#include "DetailPages.h"
#include "Messages.h"
#include "TorrentListModel.h"
#include "TorrentViewSource.h"
#include "TrayArea.h"
#include "ViewsCommon.h"
#include "WindowContext.h"
#include "WindowMessages.h"
#include "engine/SessionJobsUnit.h"
#include "engine/TorrentJobsUnit.h"

#include <QAction>
#include <QMainWindow>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace {
template <class J> std::unique_ptr<J> TakeAs(TJobPtr &job)
{
    if (!dynamic_cast<J *>(job.get())) return nullptr;
    return std::unique_ptr<J>(static_cast<J *>(job.release()));
}
} // namespace

TDetailsArea::TDetailsArea(TWindowContext &context, TTrayArea &tray, TorrentListModel &torrents)
    : TWindowArea(context), m_tray(tray), m_torrents(torrents)
{
}

void TDetailsArea::Build(QWidget *host, QWidget *torrentsPage)
{
    if (m_details) return;
    TDetailServices s;
    s.findTorrent = [this](const QString &hash) { return m_context.FindTorrent(hash); };
    s.selectedHashes = [this] { return m_context.SelectedTorrentHashes(); };
    s.queueJob = [this](TCustomWorkObject *job) { m_context.QueueEngineJob(job); };
    s.reply = [this] { return m_context.Reply(); };
    s.windowVisible = [this] { return m_context.Window().isVisible(); };
    s.sessionTimerActive = [this] { return m_context.SessionTimer().isActive(); };
    s.refreshInterval = [this] { return m_context.SessionTimer().interval(); };
    s.updateNavBarCounts = [this] { emit navBarCountsDue(); };
    s.requestView = [this](bool advanced) {
        if (QAction *a = m_context.Action(QStringLiteral("actAdvancedPageView"))) a->setChecked(advanced);
        m_context.Post(WM_DETAILTABS, advanced ? 1 : 0);
    };
    m_details = new TDetailPages(std::move(s), host);
    auto *layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_details);
    m_details->SetTorrentsPage(torrentsPage);
    // The saved view; the creation's own message came before the routes.
    const QAction *advanced = m_context.Action(QStringLiteral("actAdvancedPageView"));
    m_details->ApplyDetailTabs(!advanced || advanced->isChecked());
    // Also before the record goes (a cleared list announces no single removal),
    // so no view is left reading it.
    connect(&m_torrents, &TorrentListModel::torrentAboutToBeRemoved, m_details,
            [this](TorrentViewSource *t) { m_details->TorrentRemoved(t->Hash()); });
    m_details->Idle().AttachToEventDispatcher();
}

void TDetailsArea::WMDetailTabs(WindowMessageEvent &message)
{
    if (m_details) m_details->ApplyDetailTabs(message.WParam() == 1);
}

void TDetailsArea::DetailsStatusApplied(const QString &hash)
{
    if (m_details) m_details->TorrentStatusApplied(hash);
}

void TDetailsArea::RegisterReplies()
{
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

void TDetailsArea::WMTorrentInfo(TJobPtr &job)
{
    const auto &j = dynamic_cast<const TTorrentInfo &>(*job);
    m_details->ApplyInfo(j.Hash, j.Info);
}

void TDetailsArea::WMTorrentFiles(TJobPtr &job)
{
    const auto &j = dynamic_cast<const TTorrentFiles &>(*job);
    m_details->ApplyFiles(j.Hash, j.Files);
}

void TDetailsArea::WMTorrentPieces(TJobPtr &job)
{
    const auto &j = dynamic_cast<const TTorrentPieces &>(*job);
    m_details->ApplyPieces(j.Hash, j.Rec());
}

// The record keeps the peer jobs of the shown torrent; any other is freed here.
void TDetailsArea::WMConnectedPeers(TJobPtr &job)
{
    m_details->ApplyConnectedPeers(TakeAs<TGetConnectedPeers>(job));
}

void TDetailsArea::WMFullPeerList(TJobPtr &job)
{
    m_details->ApplyFullPeerList(TakeAs<TGetFullPeerList>(job));
}

void TDetailsArea::WMSessionStatus(TJobPtr &job)
{
    // Its rates are the engine's sum, possibly from a report the list has not
    // taken yet: the speeds come from the rows at the list's refresh.
    m_details->ApplySessionStatus(dynamic_cast<const TUpdateStatus &>(*job));
}

namespace {
// A ribbon gauge's bar shows the gauge's maximum and position.
void ShowGauge(QAction *action, const TSpeedGauge &gauge)
{
    auto *item = qobject_cast<QWidgetAction *>(action);
    QWidget *box = item ? item->defaultWidget() : nullptr;
    auto *bar = box ? box->findChild<QProgressBar *>() : nullptr;
    if (!bar) return;
    bar->setRange(0, gauge.Maximum);
    bar->setValue(gauge.Position);
}
} // namespace

QString TDetailsArea::SpeedCaption(char prefix, double bytesPerSecond)
{
    // Written as the list writes the rows' rates.
    return QStringLiteral("%1: ").arg(QLatin1Char(prefix)) + FormatRate(bytesPerSecond) +
           QStringLiteral("/s");
}

void TDetailsArea::ListRefreshed()
{
    // One sum of the rows for the status bar, the tray tip, the gauges and
    // the session chart, so they all show the same refresh.
    if (!m_details) return;
    const auto [down, up] = m_torrents.PayloadRates();
    m_details->SessionRefreshed(down, up, SpeedCaption('D', down), SpeedCaption('U', up));
    m_tray.SetSpeedCaptions(m_details->DownGauge().Caption, m_details->UpGauge().Caption);
    ShowGauge(m_context.Action(QStringLiteral("dxBarProgressItemDownSpeed")), m_details->DownGauge());
    ShowGauge(m_context.Action(QStringLiteral("dxBarProgressItemUpSpeed")), m_details->UpGauge());
}

void TDetailsArea::WMPopAlerts(TJobPtr &job)
{
    m_details->AppendAlerts(dynamic_cast<const TPopAlerts &>(*job).Alerts);
}
