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

#include <QActionGroup>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMainWindow>
#include <QMenu>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <malloc.h>

namespace {
// With BRAMBLEWORTH_STARTUP_TRACE set, one line on stderr when the window is
// first shown and one per hundred rows listed, for the start-up benchmark.
// Off, nothing is installed.
class TStartupTrace : public QObject
{
public:
    using QObject::QObject;

    static void Install(QWidget *window, TorrentListModel *model)
    {
        if (qEnvironmentVariableIsEmpty("BRAMBLEWORTH_STARTUP_TRACE")) return;
        auto *trace = new TStartupTrace(window);
        window->installEventFilter(trace);
        // Rows may come in batches of any size: one line per hundred passed.
        QObject::connect(model, &QAbstractItemModel::rowsInserted, trace, [trace, model] {
            const int hundreds = model->rowCount() / 100;
            for (; trace->m_hundreds < hundreds; ++trace->m_hundreds)
                Line(QStringLiteral("listed %1").arg((trace->m_hundreds + 1) * 100));
        });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && !m_shown) {
            m_shown = true;
            Line(QStringLiteral("window shown"));
        }
        return QObject::eventFilter(watched, event);
    }

public:
    static void Line(const QString &text)
    {
        if (qEnvironmentVariableIsEmpty("BRAMBLEWORTH_STARTUP_TRACE")) return;
        std::fprintf(stderr, "brambleworth: %s\n", qPrintable(text));
        std::fflush(stderr);
    }

private:
    bool m_shown = false;
    int m_hundreds = 0;
};
} // namespace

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
    m_statsGrid->SetFitColumns(true);
    pageLayout->addWidget(m_statsGrid, 1);
    pageLayout->addWidget(new GridNavigator(m_statsGrid, m_statsPage));

    connect(m_torrentView, &TorrentListView::statsSortRequested, this,
            [this](int column, bool ascending) { m_statsModel->Sort(column, ascending); });
    connect(m_torrentView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TListArea::torrentSelectionChanged);
    connect(m_torrentModel, &TorrentListModel::torrentAboutToBeRemoved, this, [this](TorrentViewSource *t) {
        m_statusInFlight.remove(t);
        m_shownOrderStale = true;
    });
    // New rows have no status yet: the next tick asks for theirs.
    connect(m_torrentModel, &QAbstractItemModel::rowsInserted, this, [this] { m_unanswered = 1; });
    auto stale = [this] { m_shownOrderStale = true; };
    connect(m_torrentProxy, &QAbstractItemModel::rowsInserted, this, stale);
    connect(m_torrentProxy, &QAbstractItemModel::rowsRemoved, this, stale);
    connect(m_torrentProxy, &QAbstractItemModel::rowsMoved, this, stale);
    connect(m_torrentProxy, &QAbstractItemModel::layoutChanged, this, stale);
    connect(m_torrentProxy, &QAbstractItemModel::modelReset, this, stale);
    TTorrent::SetSessionPausedQuery([this] { return m_context.SessionPaused; });
    TStartupTrace::Install(window, m_torrentModel);
    BuildEtaMenu();
    // A click in the list leaves the grid without a selection; a click on a
    // row then shows that torrent's row there.
    connect(m_torrentView, &TorrentListView::listClicked, m_statsGrid,
            [this] { m_statsGrid->clearSelection(); });
    connect(m_torrentView, &QAbstractItemView::clicked, this, [this] {
        const QStringList selected = SelectedTorrentHashes();
        if (!selected.isEmpty()) emit torrentItemClicked(selected.first());
    });
}

void TListArea::BuildEtaMenu()
{
    QMainWindow *window = &m_context.Window();
    QAction *remaining = m_context.Action(QStringLiteral("DisplayTimeRemaining1"));
    if (!remaining) {
        remaining = new QAction(window);
        remaining->setObjectName(QStringLiteral("DisplayTimeRemaining1"));
        remaining->setCheckable(true);
        remaining->setChecked(true);
        m_context.AddAction(remaining);
    }
    remaining->setText(QStringLiteral("Display Time Remaining"));
    auto *arrival = new QAction(QStringLiteral("Estimated Time of Arrival"), window);
    arrival->setObjectName(QStringLiteral("EstimatedTimeofArrival1"));
    arrival->setCheckable(true);
    arrival->setChecked(!remaining->isChecked());
    m_context.AddAction(arrival);
    m_popETA = new QMenu(window);
    m_popETA->setObjectName(QStringLiteral("popETA"));
    auto *group = new QActionGroup(m_popETA);
    group->addAction(remaining);
    group->addAction(arrival);
    m_popETA->addAction(remaining);
    m_popETA->addAction(arrival);
    // The stored option is the first item's tick; whoever sets it (the
    // menu, the saved options) changes the list's mode with it.
    auto follow = [this, remaining, arrival] {
        const bool on = remaining->isChecked();
        arrival->setChecked(!on);
        m_popETA->setDefaultAction(on ? remaining : arrival);
        m_torrentModel->SetShowRemaining(on);
    };
    connect(remaining, &QAction::toggled, this, follow);
    connect(arrival, &QAction::toggled, this, [remaining](bool on) { remaining->setChecked(!on); });
    follow();
    connect(m_torrentView->Header(), &DropDownHeader::dropDownRequested, this,
            [this](int section, const QPoint &at) {
                if (section == TorrentListModel::ColEta) m_popETA->popup(at);
            });
}

void TListArea::ShowInStatsGrid(const QString &hash)
{
    const int row = m_statsModel->RowOf(m_torrentModel->Find(hash));
    if (row < 0) return;
    // The grid's current row, in view, in a column that shows; the keyboard
    // stays with the list.
    int column = m_statsGrid->currentIndex().column();
    if (column < 0 || m_statsGrid->isColumnHidden(column))
        column = m_statsGrid->horizontalHeader()->logicalIndex(
            m_statsGrid->horizontalHeader()->visualIndexAt(0) < 0
                ? 0
                : m_statsGrid->horizontalHeader()->visualIndexAt(0));
    const QModelIndex index = m_statsModel->index(row, std::max(0, column));
    m_statsGrid->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                              QItemSelectionModel::Rows);
    m_statsGrid->scrollTo(index);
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
    // The same string data means the same hash; the revision, the same rows.
    const bool found = !status.Hash.isEmpty() && m_lastFound.hash.constData() == status.Hash.constData() &&
                       m_lastFound.revision == m_torrentModel->Revision();
    const int row = found ? m_lastFound.row : m_torrentModel->RowOf(status.Hash);
    TorrentViewSource *source = m_torrentModel->At(row);
    if (source) m_statusInFlight.remove(source);
    if (status.Failed()) return; // the reply path has logged it
    auto *view = dynamic_cast<TorrentRecordView *>(source);
    // The job and its buffer are freed here on the window thread, where the
    // buffer was taken.
    if (view && status.Rec()) ApplyStatus(row, view->Torrent(), *status.Rec());
}

void TListArea::WMChangedStatus(TJobPtr &job)
{
    m_changedInFlight = false;
    // Each tick's changed job is one refresh: the speed charts count by it.
    ++m_refresh;
    auto &changed = dynamic_cast<TGetChangedStatus &>(*job);
    // The hash as a string over a buffer of our own: a busy list looks up
    // thousands of rows here, and none of them needs a string of its own.
    char16_t wide[40];
    const QString hash = QString::fromRawData(reinterpret_cast<const QChar *>(wide), 40);
    for (const TGetChangedStatus::TItem &item : changed.Items) {
        for (int i = 0; i < 40; ++i)
            wide[i] = char16_t(uchar(item.Hash[i]));
        const int row = m_torrentModel->RowOf(hash);
        // Not listed (yet): a row without a status is asked for it on its own.
        if (auto *view = dynamic_cast<TorrentRecordView *>(m_torrentModel->At(row)))
            ApplyStatus(row, view->Torrent(), item.Rec);
    }
    // The next changed job fills the same storage instead of taking a record's
    // worth of fresh memory per changed torrent every tick; storage far
    // larger than what was used (the burst at start-up) is given back.
    const std::size_t used = changed.Items.size();
    changed.Items.clear();
    if (used * 2 >= changed.Items.capacity() || changed.Items.capacity() <= SpareChangedItems)
        m_spareChangedItems.swap(changed.Items);
    emit refreshed(m_refresh);
}

void TListArea::ApplyStatus(int row, TTorrent &torrent, const TTorrentStatusRec &rec)
{
    const TStatusCopy *before = torrent.Status();
    bool unchanged = before && before->Same(rec);
    // The chart shows what the list's Down and Up columns show.
    torrent.RecordSpeed(m_refresh, rec.download_payload_rate / 1024.0, rec.upload_payload_rate / 1024.0);
    // A storage error goes to the log once, when it appears or changes.
    if (!unchanged && rec.error[0] != 0) {
        const QString error = FixedText(rec.error);
        if (!before || before->error.Text() != error)
            ErrorLog().Log("[WMTorrentStatus] %s: %s", torrent.Hash, error);
    }
    const QString etaBefore = torrent.ETAText();
    if (!unchanged) torrent.SetStatus(rec);
    // One remaining-time sample per reply: painting only reads the text.
    unchanged = torrent.GetETAText(m_torrentModel->ShowRemaining()) == etaBefore && unchanged;
    // An idle torrent answers the same record every tick: its row, the grid
    // and the navigation counts have nothing to redo.
    if (!unchanged) m_torrentModel->RowChangedSoon(row);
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
    m_context.Replies().On<TGetChangedStatus>([this](TJobPtr &job) { WMChangedStatus(job); },
                                              TReplyDispatcher::AlsoOnFailure);
    m_context.Replies().SetTorrentExists([this](const QString &hash) {
        const int row = m_torrentModel->RowOf(hash);
        const TorrentViewSource *t = m_torrentModel->At(row);
        m_lastFound = {hash, row, m_torrentModel->Revision()};
        return t != nullptr;
    });
}

void TListArea::QueueStatusJobs(ISessionJobFactory &jobs)
{
    // The engine reports which torrents changed, so the tick asks for those
    // in one job, and one status job each for the rows in sight, the
    // selected ones and those without a status yet. A torrent whose last
    // status job is still unanswered gets no second one, so a slow engine
    // never builds up a backlog and replies never overtake each other.
    const std::vector<TorrentViewSource *> &order = ShownOrder();
    std::vector<TCustomWorkObject *> batch;
    const TWorkDoneEvent reply = m_context.Reply();
    if (!m_changedInFlight)
        if (TCustomWorkObject *job = jobs.ChangedStatus(reply)) {
            m_changedInFlight = true;
            if (auto *changed = dynamic_cast<TGetChangedStatus *>(job))
                changed->Items.swap(m_spareChangedItems);
            batch.push_back(job);
        }
    int firstSeen = 0, lastSeen = -1;
    if (m_torrentView->isVisible()) {
        const QModelIndex first = m_torrentView->indexAt(QPoint(0, 0));
        const QModelIndex last = m_torrentView->indexAt(QPoint(0, m_torrentView->viewport()->height() - 1));
        firstSeen = first.isValid() ? first.row() : 0;
        lastSeen = last.isValid() ? last.row() : int(order.size()) - 1;
    }
    auto ask = [&](const TorrentViewSource *t) {
        if (m_statusInFlight.contains(t)) return;
        TCustomWorkObject *job = jobs.TorrentStatus(t->Hash(), reply);
        if (!job) return;
        m_statusInFlight.insert(t);
        batch.push_back(job);
    };
    for (int r = firstSeen; r <= lastSeen && r < int(order.size()); ++r)
        ask(order[size_t(r)]);
    for (const QModelIndex &index : m_torrentView->selectionModel()->selectedRows())
        if (index.row() >= 0 && index.row() < int(order.size())) ask(order[size_t(index.row())]);
    if (m_unanswered > 0) {
        int left = 0;
        for (const TorrentViewSource *t : order)
            if (!t->StatusRecord()) {
                ++left;
                ask(t);
            }
        m_unanswered = left;
        m_unansweredBurst = std::max(m_unansweredBurst, left);
        if (left == 0) {
            // Every row has its first status and the burst's status jobs
            // (a kilobyte each) are freed; their pages lie between the
            // records kept, so the heap would hold them as free memory.
            if (m_unansweredBurst >= TrimAfterBurst) ::malloc_trim(0);
            m_unansweredBurst = 0;
        }
    }
    m_context.QueueEngineJobs(batch);
}

const std::vector<TorrentViewSource *> &TListArea::ShownOrder()
{
    if (!m_shownOrderStale) return m_shownOrder;
    m_shownOrder.clear();
    const int rows = m_torrentProxy->rowCount();
    m_shownOrder.reserve(size_t(rows));
    for (int r = 0; r < rows; ++r)
        if (TorrentViewSource *t =
                m_torrentModel->At(m_torrentProxy->mapToSource(m_torrentProxy->index(r, 0)).row()))
            m_shownOrder.push_back(t);
    m_shownOrderStale = false;
    return m_shownOrder;
}

void TListArea::TraceStartup(const QString &text)
{
    TStartupTrace::Line(text);
}

const TStatusCopy *TListArea::StatusOf(const QString &hash) const
{
    const TorrentViewSource *t = m_torrentModel->Find(hash);
    return t ? t->StatusRecord() : nullptr;
}
