#include "TorrentFilters.h"
#include "TorrentListModel.h"
#include "TorrentStatsModel.h"
#include "ViewsFixtures.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <array>
#include <functional>
#include <gtest/gtest.h>
#include <set>

using namespace views_test;

namespace {
QString Cell(const TorrentListModel &m, int row, int column, int role = Qt::DisplayRole)
{
    return m.index(row, column).data(role).toString();
}

// Source rows of the proxy in display order, as hashes' numbers.
std::vector<int> Order(const TorrentListProxy &proxy, const TorrentListModel &m)
{
    std::vector<int> out;
    for (int r = 0; r < proxy.rowCount(); ++r) {
        const int src = proxy.mapToSource(proxy.index(r, 0)).row();
        out.push_back(m.At(src)->Hash().toInt(nullptr, 16));
    }
    return out;
}
} // namespace

TEST(TorrentListCells, TextsOfAStatusRecord)
{
    TorrentListModel m;
    TTorrentStatusRec s = Status("Ubuntu <b>ISO</b>", 3);
    s.queue_position = -1;
    s.size = 1073741824;
    s.all_time_download = 1048575;
    s.all_time_upload = 1048576;
    s.progress = 0.5f;
    // The columns show the payload rates, not the protocol's traffic besides.
    s.download_rate = 9999;
    s.download_payload_rate = 0;
    s.upload_rate = 3000000;
    s.upload_payload_rate = 1048576;
    s.distributed_copies = 1.5f;
    s.num_seeds = 3;
    s.list_seeds = 12;
    s.num_peers = 4;
    s.list_peers = 40;
    auto t = Torrent(1, s);
    t->SetStarted(QDateTime(QDate(2024, 3, 5), QTime(9, 7)));
    t->SetEta("01:02:03", 3723);
    m.Add(std::move(t));

    const char *expected[TorrentListModel::ColumnCount] = {
        "",       "Ubuntu <b>ISO</b>", "1.00 GB",   "1024.00 KB", "1.00 MB", "05-03 09:07", "downloading",
        "50.00%", "01:02:03",          "0.00 KB/s", "1.00 MB/s",  "150%",    "3(12)",       "4(40)"};
    for (int c = 0; c < TorrentListModel::ColumnCount; ++c)
        EXPECT_EQ(Cell(m, 0, c), expected[c]) << "column " << c;
    // The name is known, so it is not grey.
    EXPECT_FALSE(m.index(0, TorrentListModel::ColName).data(Qt::ForegroundRole).isValid());
}

TEST(TorrentListCells, ARowWithoutStatusShowsTheHashInGrey)
{
    TorrentListModel m;
    m.Add(Torrent(7));
    EXPECT_EQ(Cell(m, 0, TorrentListModel::ColName), HashOf(7));
    EXPECT_EQ(Cell(m, 0, TorrentListModel::ColStatus), "dht lookup");
    const QColor grey(0x80, 0x80, 0x80);
    EXPECT_EQ(m.index(0, TorrentListModel::ColName).data(Qt::ForegroundRole).value<QColor>(), grey);
    EXPECT_EQ(m.index(0, TorrentListModel::ColStatus).data(Qt::ForegroundRole).value<QColor>(), grey);
    for (int c : {0, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13})
        EXPECT_EQ(Cell(m, 0, c), "") << c;
    EXPECT_FALSE(m.index(0, TorrentListModel::ColProgress).data(TorrentListModel::ProgressRole).isValid());
}

TEST(TorrentListCells, ProgressIsClampedAndNameCannotBreakTheRow)
{
    TorrentListModel m;
    TTorrentStatusRec s = Status("two\nlines");
    s.progress = 7.5f;
    m.Add(Torrent(1, s));
    s.progress = std::numeric_limits<float>::quiet_NaN();
    m.Add(Torrent(2, s));
    EXPECT_DOUBLE_EQ(
        m.index(0, TorrentListModel::ColProgress).data(TorrentListModel::ProgressRole).toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(
        m.index(1, TorrentListModel::ColProgress).data(TorrentListModel::ProgressRole).toDouble(), 0.0);
    EXPECT_FALSE(Cell(m, 0, TorrentListModel::ColName).contains('\n'));
}

TEST(TorrentListCells, CaptionsWidthsAndStatisticsMapping)
{
    const char *captions[] = {"#",        "Name", "Size", "Downloaded", "Uploaded", "Started", "Status",
                              "Progress", "ETA",  "Down", "Up",         "Health",   "Seeds",   "Peers"};
    const int widths[] = {24, 60, 62, 75, 61, 65, 67, 65, 60, 66, 66, 52, 52, 56};
    const int stats[] = {5, 6, 7, 46, 45, -1, 8, 10, -1, 21, 22, 36, 25, 26};
    TorrentListModel m;
    for (int c = 0; c < TorrentListModel::ColumnCount; ++c) {
        EXPECT_EQ(m.headerData(c, Qt::Horizontal).toString(), captions[c]);
        EXPECT_EQ(TorrentListModel::DefaultWidth(c), widths[c]);
        EXPECT_EQ(TorrentListModel::StatsColumnFor(c), stats[c]);
    }
}

TEST(TorrentListRefresh, OneReplyChangesOneRowAndResetsNothing)
{
    TorrentListModel m;
    TorrentStatsModel stats(&m);
    TorrentListProxy proxy;
    proxy.setSourceModel(&m);
    for (int i = 0; i < 50; ++i)
        m.Add(Torrent(i + 1, Status("x")));
    proxy.sort(TorrentListModel::ColName);

    QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&m, &QAbstractItemModel::modelReset);
    QSignalSpy statsChanged(&stats, &QAbstractItemModel::dataChanged);
    QSignalSpy proxyLayout(&proxy, &QAbstractItemModel::layoutChanged);
    auto *t = static_cast<TorrentRecordData *>(m.Find(HashOf(17)));
    t->SetStatus(Status("renamed"));
    ASSERT_TRUE(m.TorrentChanged(HashOf(17)));

    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 16);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), 16);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(statsChanged.count(), 1);
    EXPECT_EQ(proxyLayout.count(), 0); // no re-sort on a reply
    EXPECT_FALSE(m.TorrentChanged(HashOf(999)));
}

TEST(TorrentListRows, AddRemoveAndLookUpByHash)
{
    TorrentListModel m;
    TorrentStatsModel stats(&m);
    for (int i = 1; i <= 3; ++i)
        ASSERT_NE(m.Add(Torrent(i)), nullptr);
    EXPECT_EQ(m.Add(Torrent(2)), nullptr); // the same hash twice
    EXPECT_TRUE(m.Remove(HashOf(2)));
    EXPECT_FALSE(m.Remove(HashOf(2)));
    EXPECT_EQ(m.rowCount(), 2);
    EXPECT_EQ(m.RowOf(HashOf(3)), 1);
    EXPECT_EQ(stats.rowCount(), 2);
    m.Add(Torrent(4));
    EXPECT_EQ(stats.RowIndex(2), 4); // never given twice
}

// The status bar's sum and the navigation counts are kept as rows are added,
// told changed and removed; a change that moves no row between filters
// leaves the filter revision, so nothing is refiltered.
TEST(TorrentListRows, RatesAndFilterCountsFollowTheRowsToldChanged)
{
    auto status = [](int state, float down, float up, int announce = 0) {
        TTorrentStatusRec s = Status("file", state);
        s.download_payload_rate = down;
        s.upload_payload_rate = up;
        s.next_announce = announce;
        return s;
    };
    TorrentListModel m;
    m.Add(Torrent(1, status(3, 2048, 0)));
    m.Add(Torrent(2, status(5, 0, 0)));
    m.Add(Torrent(3));
    auto row = [&](int n) { return static_cast<TorrentRecordData *>(m.Find(HashOf(n))); };
    struct Step
    {
        const char *what;
        std::function<void()> change;
        double down, up;
        std::array<int, TorrentFilterCount> counts; // all, active, inactive, completed, downloading
        bool refilter;
    } steps[] = {
        {"as added", [] {}, 2048, 0, {3, 1, 1, 1, 1}, true},
        {"a seed starts uploading",
         [&] {
             row(2)->SetStatus(status(5, 0, 4096));
             m.TorrentChanged(HashOf(2));
         },
         2048,
         4096,
         {3, 2, 0, 1, 1},
         true},
        {"only the announce time moves",
         [&] {
             row(1)->SetStatus(status(3, 2048, 0, 1800));
             m.RowChangedSoon(m.RowOf(HashOf(1)));
         },
         2048,
         4096,
         {3, 2, 0, 1, 1},
         false},
        {"the first status of a new row",
         [&] {
             row(3)->SetStatus(status(3, 512.5f, 0));
             m.RowChanged(m.RowOf(HashOf(3)));
         },
         2560.5,
         4096,
         {3, 2, 1, 1, 2},
         true},
        {"a moving row removed", [&] { m.Remove(HashOf(1)); }, 512.5, 4096, {2, 1, 1, 1, 1}, true},
        {"all gone", [&] { m.Clear(); }, 0, 0, {0, 0, 0, 0, 0}, true},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        const quint64 before = m.FilterRevision();
        step.change();
        EXPECT_EQ(m.PayloadRates(), std::make_pair(step.down, step.up));
        EXPECT_EQ(CountFilters(m).counts, step.counts);
        if (step.what != steps[0].what) EXPECT_EQ(m.FilterRevision() != before, step.refilter);
    }
}

TEST(TorrentListSort, DownOrdersByRateAndRowsWithoutValueStayLast)
{
    TorrentListModel m;
    TorrentListProxy proxy;
    proxy.setSourceModel(&m);
    const float rates[] = {300, 100, std::numeric_limits<float>::quiet_NaN(), 200};
    for (int i = 0; i < 4; ++i) {
        TTorrentStatusRec s = Status();
        s.download_payload_rate = rates[i];
        m.Add(Torrent(i + 1, s));
    }
    m.Add(Torrent(5)); // no status
    proxy.sort(TorrentListModel::ColDown, Qt::AscendingOrder);
    EXPECT_EQ(Order(proxy, m), (std::vector<int>{2, 4, 1, 3, 5}));
    proxy.sort(TorrentListModel::ColDown, Qt::DescendingOrder);
    EXPECT_EQ(Order(proxy, m), (std::vector<int>{1, 4, 2, 3, 5}));
}

TEST(TorrentListSort, EtaSortsByTimeAndTiesKeepAddOrder)
{
    TorrentListModel m;
    TorrentListProxy proxy;
    proxy.setSourceModel(&m);
    const std::pair<const char *, double> etas[] = {{"2 days", 172800},
                                                    {"23:59:59", 86399},
                                                    {"\u2013\u2013:\u2013\u2013:\u2013\u2013", qQNaN()},
                                                    {"00:00:10", 10}};
    for (int i = 0; i < 4; ++i) {
        auto t = Torrent(i + 1, Status());
        t->SetEta(QString::fromUtf8(etas[i].first), etas[i].second);
        m.Add(std::move(t));
    }
    proxy.sort(TorrentListModel::ColEta, Qt::AscendingOrder);
    EXPECT_EQ(Order(proxy, m), (std::vector<int>{4, 2, 1, 3}));

    // Equal values and rows without status: add order in both directions.
    TorrentListModel same;
    TorrentListProxy sameProxy;
    sameProxy.setSourceModel(&same);
    for (int i = 1; i <= 4; ++i)
        same.Add(i % 2 ? Torrent(i, Status()) : Torrent(i));
    for (Qt::SortOrder o : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        for (int c = 0; c < TorrentListModel::ColumnCount; ++c) {
            sameProxy.sort(c, o);
            EXPECT_EQ(Order(sameProxy, same), (std::vector<int>{1, 3, 2, 4})) << c << " " << o;
        }
    }
}

TEST(TorrentListSort, NameIgnoresCase)
{
    TorrentListModel m;
    TorrentListProxy proxy;
    proxy.setSourceModel(&m);
    m.Add(Torrent(1, Status("beta")));
    m.Add(Torrent(2, Status("Alpha")));
    m.Add(Torrent(3, Status("alpha")));
    m.Add(Torrent(4, Status("Gamma")));
    proxy.sort(TorrentListModel::ColName, Qt::AscendingOrder);
    EXPECT_EQ(Order(proxy, m), (std::vector<int>{2, 3, 1, 4}));
}

TEST(TorrentListSort, MixedRowsSortWithoutLosingAny)
{
    TorrentListModel m;
    TorrentListProxy proxy;
    proxy.setSourceModel(&m);
    QRandomGenerator rng(42);
    for (int i = 1; i <= 1000; ++i) {
        const int kind = rng.bounded(4);
        if (kind == 0) {
            m.Add(Torrent(i));
            continue;
        }
        TTorrentStatusRec s = Status(kind == 1 ? "same" : "other");
        s.progress = kind == 2 ? std::numeric_limits<float>::quiet_NaN() : float(rng.bounded(3)) / 2;
        s.download_rate = s.progress;
        s.distributed_copies = s.progress;
        s.size = rng.bounded(3);
        m.Add(Torrent(i, s));
    }
    for (Qt::SortOrder o : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        for (int c = 0; c < TorrentListModel::ColumnCount; ++c) {
            proxy.sort(c, o);
            const std::vector<int> order = Order(proxy, m);
            ASSERT_EQ(order.size(), 1000u);
            EXPECT_EQ(std::set<int>(order.begin(), order.end()).size(), 1000u);
            // Rows without status are the tail, in add order.
            bool inTail = false;
            int lastTail = 0;
            for (int h : order) {
                const bool noStatus = m.Find(HashOf(h))->StatusRecord() == nullptr;
                if (inTail) {
                    ASSERT_TRUE(noStatus) << c;
                }
                if (noStatus) {
                    inTail = true;
                    ASSERT_GT(h, lastTail);
                    lastTail = h;
                }
            }
        }
    }
}

TEST(TorrentListFilter, HiddenRowsLeaveTheProxy)
{
    TorrentListModel m;
    TorrentListProxy proxy;
    proxy.setSourceModel(&m);
    for (int i = 1; i <= 3; ++i)
        m.Add(Torrent(i));
    m.SetRowVisible(1, false);
    EXPECT_EQ(proxy.rowCount(), 2);
    m.SetRowVisible(1, true);
    EXPECT_EQ(proxy.rowCount(), 3);
}

// Rows changed by status replies are told at the next turn, one signal per
// run of neighbouring rows, and an add or a removal in between first tells
// what is waiting, so no signal names a row that has moved.
TEST(TorrentListRefresh, RowsChangedSoonAreToldInRunsBeforeRowsMove)
{
    TorrentListModel m;
    TorrentStatsModel stats(&m);
    for (int i = 0; i < 10; ++i)
        m.Add(Torrent(i + 1, Status("x")));
    QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
    QSignalSpy statsChanged(&stats, &QAbstractItemModel::dataChanged);
    auto runs = [&] {
        QList<QPair<int, int>> out;
        for (const QList<QVariant> &c : changed)
            out << qMakePair(c[0].toModelIndex().row(), c[1].toModelIndex().row());
        changed.clear();
        return out;
    };
    for (int row : {4, 2, 3, 7, 3})
        EXPECT_TRUE(m.RowChangedSoon(row));
    EXPECT_FALSE(m.RowChangedSoon(10));
    EXPECT_TRUE(changed.isEmpty()) << "told before the turn ended";
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(runs(), (QList<QPair<int, int>>{{2, 4}, {7, 7}}));
    EXPECT_EQ(statsChanged.size(), 2);

    const QString fifth = m.At(5)->Hash();
    m.RowChangedSoon(5);
    ASSERT_TRUE(m.Remove(HashOf(1)));
    EXPECT_EQ(runs(), (QList<QPair<int, int>>{{5, 5}}))
        << "told while row 5 was still " << fifth.toStdString();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(runs().isEmpty());
}
