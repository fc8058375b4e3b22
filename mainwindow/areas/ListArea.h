#pragma once
// The torrent list and the statistics grid in the window, the torrent-status
// reply and the status jobs of the refresh tick, and the rows as text for
// whoever watches the list. The list owns the torrent records.
#include "ReplyDispatch.h"
#include "WindowArea.h"
#include "WindowContext.h"
#include "engine/TorrentJobsUnit.h"

#include <QSet>
#include <QStringList>
#include <memory>
#include <vector>

class GridView;
class QMenu;
class ISessionJobFactory;
class TorrentListModel;
class TorrentListProxy;
class TorrentListView;
class TorrentStatsModel;
class TorrentViewSource;
class TGetTorrentStatus;
class TTorrent;
struct TTorrentStatusRec;
class TStatusCopy;

class TListArea : public TWindowArea, public ITorrentLookup
{
    Q_OBJECT

public:
    explicit TListArea(TWindowContext &context);

    // The list goes into host; the grid waits for the detail pages.
    void Build(QWidget *host);
    void RegisterReplies();

    TTorrent *FindTorrent(const QString &hash) const override;
    QStringList SelectedTorrentHashes() const override;
    // The listed torrent's last status record, or nullptr.
    const TStatusCopy *StatusOf(const QString &hash) const;
    TorrentListModel &TorrentModel() const { return *m_torrentModel; }
    TorrentListProxy &TorrentProxy() const { return *m_torrentProxy; }
    TorrentListView &TorrentView() const { return *m_torrentView; }
    TorrentStatsModel &TorrentStats() const { return *m_statsModel; }
    // The "Torrents" page's grid with its navigator; the detail pages take it
    // as their page.
    QWidget *TorrentStatsPage() const { return m_statsPage; }
    // Lists a record made elsewhere (tests, benchmarks); nullptr for a hash
    // already listed.
    TorrentViewSource *AddTorrentRow(std::unique_ptr<TorrentViewSource> torrent);
    void RemoveTorrentRow(const QString &hash);
    // The rows as the list observer sees them.
    QStringList ListRowTexts() const;
    void WriteListObserver();
    // Torrents with a status job queued and not answered yet, and the
    // changed-status job when it is out.
    int StatusJobsInFlight() const { return int(m_statusInFlight.size()) + (m_changedInFlight ? 1 : 0); }
    // One status job for every row the filter shows that has none in flight,
    // queued as one batch.
    void QueueStatusJobs(ISessionJobFactory &jobs);

    void WMTorrentStatus(TJobPtr &job);

    // The remaining-time menu of the ETA header.
    QMenu *PopETA() const { return m_popETA; }
    // The statistics grid's row of the torrent becomes its current row, in view.
    void ShowInStatsGrid(const QString &hash);

    // One line on stderr for the start-up benchmark, only while
    // BRAMBLEWORTH_STARTUP_TRACE is set.
    static void TraceStartup(const QString &text);

signals:
    void torrentSelectionChanged();
    void torrentRemoved(const QString &hash);
    // A status reply reached its torrent's record.
    void statusApplied(const QString &hash);
    // A refresh's changed torrents are applied; torrents not among them kept
    // their figures.
    void refreshed(quint32 refresh);
    // A click on a row of the list: the first selected torrent.
    void torrentItemClicked(const QString &hash);

private:
    TorrentListModel *m_torrentModel = nullptr;
    TorrentListProxy *m_torrentProxy = nullptr;
    TorrentListView *m_torrentView = nullptr;
    TorrentStatsModel *m_statsModel = nullptr;
    GridView *m_statsGrid = nullptr;
    QWidget *m_statsPage = nullptr;
    QMenu *m_popETA = nullptr;
    void BuildEtaMenu();
    // The shown rows' records in list order, rebuilt only after the proxy's
    // rows or order changed: the tick walks this instead of mapping every row.
    const std::vector<TorrentViewSource *> &ShownOrder();

    // A status record reached the torrent in row: it is copied into the
    // torrent's own latest status (the job that brought it is freed as usual).
    void ApplyStatus(int row, TTorrent &torrent, const TTorrentStatusRec &rec);
    void WMChangedStatus(TJobPtr &job);

    // The changed-status job is out; one at a time.
    bool m_changedInFlight = false;
    quint32 m_refresh = 0;
    // The last changed job's storage, for the next one.
    std::vector<TGetChangedStatus::TItem> m_spareChangedItems;
    static constexpr std::size_t SpareChangedItems = 64;
    // Rows listed without a status answer yet, as of the last tick (a hint:
    // nonzero makes the tick look for them).
    int m_unanswered = 0;
    // The most rows that waited for a first status at once since the last
    // time none did; a large burst's freed jobs go back to the system.
    int m_unansweredBurst = 0;
    static constexpr int TrimAfterBurst = 1000;
    // The reply path's existence check, kept for the status handler that
    // follows it at once: one hash lookup per reply instead of two.
    struct
    {
        QString hash;
        int row = -1;
        quint64 revision = 0;
    } m_lastFound;

    QSet<const TorrentViewSource *> m_statusInFlight;
    std::vector<TorrentViewSource *> m_shownOrder;
    bool m_shownOrderStale = true;
};
