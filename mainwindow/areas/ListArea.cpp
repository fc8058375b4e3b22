#include "ListArea.h"

#include "DetailWidgets.h"
#include "ErrorLogUnit.h"
#include "GlobalUnit.h"
#include "SessionJobs.h"
#include "TorrentListModel.h"
#include "TorrentListView.h"
#include "TorrentRecordView.h"
#include "TorrentStatsModel.h"
#include "WindowContext.h"
#include "engine/TorrentJobsUnit.h"

#include <QItemSelectionModel>
#include <QMainWindow>
#include <QVBoxLayout>

TListArea::TListArea(TWindowContext &context) : TWindowArea(context) {}

void TListArea::Build(QWidget *host)
{
    QMainWindow *window = &m_context.Window();
    m_torrentModel = new TorrentListModel(window);
    m_torrentProxy = new TorrentListProxy(window);
    m_torrentView = new TorrentListView(host);
    m_torrentView->setObjectName(QStringLiteral("ELVTorrents"));
    m_torrentProxy->setSourceModel(m_torrentModel);
    m_torrentView->SetModels(m_torrentModel, m_torrentProxy);
    auto *listLayout = new QVBoxLayout(host);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->addWidget(m_torrentView);

    m_statsModel = new TorrentStatsModel(m_torrentModel, window);
    m_statsPage = new QWidget(window);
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

    connect(m_torrentView, &TorrentListView::statsSortRequested, this,
            [this](int column, bool ascending) { m_statsModel->Sort(column, ascending); });
    connect(m_torrentView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TListArea::torrentSelectionChanged);
    connect(m_torrentModel, &TorrentListModel::torrentAboutToBeRemoved, this,
            [this](TorrentViewSource *t) { m_statusInFlight.remove(t->Hash()); });
    TTorrent::SetSessionPausedQuery([this] { return m_context.SessionPaused; });
}

TTorrent *TListArea::FindTorrent(const QString &hash) const
{
    auto *view = dynamic_cast<TorrentRecordView *>(m_torrentModel->Find(hash));
    return view ? &view->Torrent() : nullptr;
}

QStringList TListArea::SelectedTorrentHashes() const
{
    QList<int> rows;
    for (const QModelIndex &index : m_torrentView->selectionModel()->selectedRows())
        rows << index.row();
    std::sort(rows.begin(), rows.end());
    QStringList out;
    for (int row : rows)
        if (const TorrentViewSource *t =
                m_torrentModel->At(m_torrentProxy->mapToSource(m_torrentProxy->index(row, 0)).row()))
            out << t->Hash();
    return out;
}

TorrentViewSource *TListArea::AddTorrentRow(std::unique_ptr<TorrentViewSource> torrent)
{
    return m_torrentModel->Add(std::move(torrent));
}

void TListArea::RemoveTorrentRow(const QString &hash)
{
    if (m_torrentModel->Remove(hash)) emit torrentRemoved(hash);
}

void TListArea::WMTorrentStatus(TJobPtr &job)
{
    auto &status = dynamic_cast<TGetTorrentStatus &>(*job);
    m_statusInFlight.remove(status.Hash);
    if (status.Failed()) return; // the reply path has logged it
    auto *view = dynamic_cast<TorrentRecordView *>(m_torrentModel->Find(status.Hash));
    if (!view) return;
    TTorrent &torrent = view->Torrent();
    const TTorrentStatusRec *rec = status.Rec();
    if (rec) {
        torrent.SpeedList.Add(
            TSpeed(torrent.SpeedList.Counter(), rec->download_rate / 1024.0, rec->upload_rate / 1024.0));
        // A storage error goes to the log once, when it appears or changes.
        const TTorrentStatusRec *before = torrent.Status() ? torrent.Status()->Rec() : nullptr;
        const QString error = TorrentListModel::ErrorText(*rec);
        if (!error.isEmpty() && (!before || TorrentListModel::ErrorText(*before) != error))
            ErrorLog().Log("[WMTorrentStatus] %s: %s", torrent.Hash, error);
    }
    job.release();
    torrent.SetStatus(std::unique_ptr<TGetTorrentStatus>(&status));
    // One remaining-time sample per reply: painting only reads the text.
    torrent.GetETAText(m_torrentModel->ShowRemaining());
    m_torrentModel->TorrentChanged(torrent.Hash);
    emit statusApplied(torrent.Hash);
}

QStringList TListArea::ListRowTexts() const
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

void TListArea::WriteListObserver()
{
    if (m_context.Services().listObserver) m_context.Services().listObserver(ListRowTexts());
}

void TListArea::RegisterReplies()
{
    // A failed status job must still clear its torrent's job in flight.
    m_context.Replies().On<TGetTorrentStatus>([this](TJobPtr &job) { WMTorrentStatus(job); },
                                              TReplyDispatcher::AlsoOnFailure |
                                                  TReplyDispatcher::ForListedTorrent);
    m_context.Replies().SetTorrentExists(
        [this](const QString &hash) { return m_torrentModel->Find(hash) != nullptr; });
}

void TListArea::QueueStatusJobs(ISessionJobFactory &jobs)
{
    // Every row the filter shows, in list order; a torrent whose last status
    // job is still unanswered gets no second one, so a slow engine never
    // builds up a backlog and replies never overtake each other.
    const int rows = m_torrentProxy->rowCount();
    for (int r = 0; r < rows; ++r) {
        const int source = m_torrentProxy->mapToSource(m_torrentProxy->index(r, 0)).row();
        const TorrentViewSource *t = m_torrentModel->At(source);
        if (!t || m_statusInFlight.contains(t->Hash())) continue;
        TCustomWorkObject *job = jobs.TorrentStatus(t->Hash(), m_context.Reply());
        if (!job) continue;
        m_statusInFlight.insert(t->Hash());
        m_context.QueueEngineJob(job);
    }
}

const TTorrentStatusRec *TListArea::StatusOf(const QString &hash) const
{
    const TorrentViewSource *t = m_torrentModel->Find(hash);
    return t ? t->StatusRecord() : nullptr;
}
