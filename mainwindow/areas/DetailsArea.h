#pragma once
// The detail pages in the window: built into their host, fed with the
// window's torrents, selection, pool and refresh timer, and the status
// replies of the pages and the session (information, files, pieces, peers,
// session status, alerts). Failures are logged by the reply path; a reply for
// a torrent that is gone or no longer shown only frees its job.
#include "ReplyDispatch.h"
#include "WindowArea.h"

class TDetailPages;
class TorrentListModel;
class TTrayArea;
class QWidget;

class TDetailsArea : public TWindowArea
{
    Q_OBJECT

public:
    TDetailsArea(TWindowContext &context, TTrayArea &tray, TorrentListModel &torrents);

    // The pages go into host; torrentsPage is the statistics grid they show
    // as their "Torrents" page.
    void Build(QWidget *host, QWidget *torrentsPage);
    void RegisterReplies();
    // Null until built.
    TDetailPages *Pages() const { return m_details; }
    // A status reply reached its torrent: its open page (the speed chart) follows.
    void DetailsStatusApplied(const QString &hash);
    // A refresh's rows are in: the speed texts, gauges and session chart show their sum.
    void ListRefreshed();

    void WMDetailTabs(WindowMessageEvent &message);
    void WMTorrentInfo(TJobPtr &job);
    void WMTorrentFiles(TJobPtr &job);
    void WMTorrentPieces(TJobPtr &job);
    void WMConnectedPeers(TJobPtr &job);
    void WMFullPeerList(TJobPtr &job);
    void WMSessionStatus(TJobPtr &job);
    static QString SpeedCaption(char prefix, double bytesPerSecond);
    void WMPopAlerts(TJobPtr &job);

signals:
    // The pages' idle refresh: the navigation bar's counts follow.
    void navBarCountsDue();

private:
    TTrayArea &m_tray;
    TorrentListModel &m_torrents;
    TDetailPages *m_details = nullptr;
};
