// The torrent list and the statistics grid in the window, the torrent-status
// reply, and the rows as text for whoever watches the list.
#include "MainForm.h"

#include "DetailWidgets.h"
#include "ErrorLogUnit.h"
#include "GlobalUnit.h"
#include "TorrentListModel.h"
#include "TorrentListView.h"
#include "TorrentRecordView.h"
#include "TorrentStatsModel.h"
#include "engine/TorrentJobsUnit.h"

#include <QItemSelectionModel>
#include <QVBoxLayout>

// The torrent model owns the rows and the proxy filters and sorts them for the view. The view's
// row numbers are therefore proxy rows, and code that reads the model must map them back through
// the proxy, as SelectedTorrentHashes does.
void TBrambleworthForm::BuildTorrentList()
{
    m_torrentModel = new TorrentListModel(this);
    m_torrentProxy = new TorrentListProxy(this);
    m_torrentView = new TorrentListView(m_torrentListHost);
    m_torrentView->setObjectName(QStringLiteral("ELVTorrents"));
    m_torrentProxy->setSourceModel(m_torrentModel);
    m_torrentView->SetModels(m_torrentModel, m_torrentProxy);
    auto *listLayout = new QVBoxLayout(m_torrentListHost);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->addWidget(m_torrentView);

    // The stats grid reads the same torrent model as the list. Its page starts hidden and is
    // handed to the detail pages, which show it as their torrents page.
    m_statsModel = new TorrentStatsModel(m_torrentModel, this);
    m_statsPage = new QWidget(this);
    m_statsPage->setObjectName(QStringLiteral("TorrentsPage"));
    m_statsPage->hide();
    auto *pageLayout = new QVBoxLayout(m_statsPage);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    m_statsGrid = new GridView(m_statsPage);
    m_statsGrid->setObjectName(QStringLiteral("tvTorrents"));
    m_statsGrid->setModel(m_statsModel);
    m_statsGrid->SetHiddenColumns(&TorrentStatsModel::HiddenAtStart);
    m_statsGrid->SetAutoColumnWidth(true);
    pageLayout->addWidget(m_statsGrid, 1);
    pageLayout->addWidget(new GridNavigator(m_statsGrid, m_statsPage));

    // A sort requested in the list view is passed to the stats model, so the grid sorts on the
    // same column and direction.
    connect(m_torrentView, &TorrentListView::statsSortRequested, this,
            [this](int column, bool ascending) { m_statsModel->Sort(column, ascending); });
    connect(m_torrentView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { emit torrentSelectionChanged(); });
    // When a torrent is removed, its pending status request is dropped from m_statusInFlight, so
    // no entry is left behind for a hash that no longer exists.
    connect(m_torrentModel, &TorrentListModel::torrentAboutToBeRemoved, this,
            [this](TorrentViewSource *t) { m_statusInFlight.remove(t->Hash()); });
    // Torrents read the paused flag through this callback each time they need it, so they always
    // see the session's current state.
    TTorrent::SetSessionPausedQuery([this] { return m_context.SessionPaused; });
}

// Returns null when the hash is unknown or its row is not a TorrentRecordView, because only that
// kind of row carries a TTorrent.
TTorrent *TBrambleworthForm::FindTorrent(const QString &hash) const
{
    auto *view = dynamic_cast<TorrentRecordView *>(m_torrentModel->Find(hash));
    return view ? &view->Torrent() : nullptr;
}

QStringList TBrambleworthForm::SelectedTorrentHashes() const
{
    // The selected view rows are sorted so the hashes come out in on-screen order, not the order
    // in which the user selected them. For example, selecting view row 4 and then row 1 gives [1,
    // 4], so the hash of row 1 comes first.
    QList<int> rows;
    for (const QModelIndex &index : m_torrentView->selectionModel()->selectedRows())
        rows << index.row();
    std::sort(rows.begin(), rows.end());
    QStringList out;
    // A row that maps to no model entry is skipped, so the result can be shorter than the
    // selection.
    for (int row : rows)
        if (const TorrentViewSource *t =
                m_torrentModel->At(m_torrentProxy->mapToSource(m_torrentProxy->index(row, 0)).row()))
            out << t->Hash();
    return out;
}

TorrentViewSource *TBrambleworthForm::AddTorrentRow(std::unique_ptr<TorrentViewSource> torrent)
{
    return m_torrentModel->Add(std::move(torrent));
}

void TBrambleworthForm::RemoveTorrentRow(const QString &hash)
{
    if (m_torrentModel->Remove(hash)) emit torrentRemoved(hash);
}

void TBrambleworthForm::WMTorrentStatus(TJobPtr &job)
{
    auto &status = dynamic_cast<TGetTorrentStatus &>(*job);
    // The hash is cleared from m_statusInFlight before the failure check, so a failed reply still
    // lets the next refresh ask again.
    m_statusInFlight.remove(status.Hash);
    if (status.Failed()) return; // the reply path has logged it
    auto *view = dynamic_cast<TorrentRecordView *>(m_torrentModel->Find(status.Hash));
    if (!view) return;
    TTorrent &torrent = view->Torrent();
    const TTorrentStatusRec *rec = status.Rec();
    if (rec) {
        // One speed sample is added per reply, using the list's counter as its index and rates
        // divided by 1024. For example, 51200 bytes per second is stored as 50.0. No sample is
        // added when the reply carries no record.
        torrent.SpeedList.Add(
            TSpeed(torrent.SpeedList.Counter(), rec->download_rate / 1024.0, rec->upload_rate / 1024.0));
    }
    // release() makes the job give up the reply object so that the torrent can own it. status
    // still refers to that same object, and the caller's job pointer is left empty.
    job.release();
    torrent.SetStatus(std::unique_ptr<TGetTorrentStatus>(&status));
    // One remaining-time sample per reply: painting only reads the text.
    torrent.GetETAText(m_torrentModel->ShowRemaining());
    // This runs after SetStatus, so listeners such as the navigation bar see the new record,
    // including the name used for its download link.
    m_torrentModel->TorrentChanged(torrent.Hash);
    m_details->DetailsStatusApplied(torrent.Hash);
}

// Each line holds the hash and then every list column, joined by tabs. The rows follow model
// order, not the filtered and sorted view order, and the cells use the model's paused and
// remaining-time settings.
QStringList TBrambleworthForm::ListRowTexts() const
{
    QStringList rows;
    const int count = m_torrentModel->rowCount();
    rows.reserve(count);
    for (int r = 0; r < count; ++r) {
        const TorrentViewSource *t = m_torrentModel->At(r);
        QStringList cells{t->Hash()};
        for (int c = 0; c < TorrentListModel::ColumnCount; ++c)
            cells << TorrentListModel::CellText(*t, c, m_torrentModel->SessionPaused(),
                                                m_torrentModel->ShowRemaining());
        rows << cells.join('\t');
    }
    return rows;
}

void TBrambleworthForm::WriteListObserver()
{
    // The rows are only built when a list observer is set.
    if (m_context.Services().listObserver) m_context.Services().listObserver(ListRowTexts());
}
