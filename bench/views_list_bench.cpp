// The torrent list with many torrents: a header-click sort, and one refresh
// tick in which every torrent's status reply changes its row (one dataChanged
// per row, passed through the sorting proxy and the statistics grid).
#include "TorrentListModel.h"
#include "TorrentListView.h"
#include "TorrentStatsModel.h"

#include <QApplication>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>

namespace {
// Each benchmark builds one of these. The records are handed to the model by unique_ptr, and
// torrents keeps the raw pointers that Add returns so the loops can reach every row.
struct List
{
    TorrentListModel model;
    // Declared after model, so it is built after the model it is given.
    TorrentStatsModel stats{&model};
    TorrentListProxy proxy;
    std::vector<TorrentRecordData *> torrents;

    explicit List(int n)
    {
        proxy.setSourceModel(&model);
        // The fixed seed gives every run the same rows, so timings compare.
        QRandomGenerator rng(7);
        for (int i = 0; i < n; ++i) {
            auto t =
                std::make_unique<TorrentRecordData>(QStringLiteral("%1").arg(i, 40, 16, QLatin1Char('0')));
            if (i % 50 != 0) { // a few rows still without status
                TTorrentStatusRec s;
                std::memset(&s, 0, sizeof s);
                std::snprintf(s.name, sizeof s.name, "Torrent %05u", rng.bounded(100000));
                s.state = int(rng.bounded(8));
                // A value below 2^30 shifted left by 4 gives sizes up to about 2^34, beyond 32
                // bits.
                s.size = qint64(rng.bounded(1u << 30)) << 4;
                s.progress = float(rng.generateDouble());
                s.download_rate = float(rng.bounded(1u << 22));
                s.upload_rate = float(rng.bounded(1u << 20));
                s.distributed_copies = float(rng.generateDouble() * 3);
                t->SetStatus(s);
                t->SetEta(QStringLiteral("01:00:00"), rng.bounded(100000));
            }
            torrents.push_back(static_cast<TorrentRecordData *>(model.Add(std::move(t))));
        }
    }
};

void ListSort(benchmark::State &state, int column)
{
    List list(int(state.range(0)));
    bool ascending = true;
    // The direction alternates each iteration, so no sort is a repeat of the one before.
    for (auto _ : state) {
        list.proxy.sort(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
        ascending = !ascending;
    }
    state.SetLabel(TorrentListModel::Caption(column).toStdString());
}

void RefreshTick(benchmark::State &state)
{
    List list(int(state.range(0)));
    // The list is sorted on the download column, the field each tick changes, so every change
    // touches the sort key.
    list.proxy.sort(TorrentListModel::ColDown, Qt::DescendingOrder);
    for (auto _ : state) {
        for (TorrentRecordData *t : list.torrents) {
            // Rows made without a status (every 50th) are still reported changed but have no
            // record to update.
            if (const TStatusCopy *s = t->StatusRecord()) {
                TTorrentStatusRec next;
                s->Unpack(next);
                next.download_rate += 1;
                t->SetStatus(next);
            }
            list.model.TorrentChanged(t->Hash());
        }
    }
}

// The same tick with the list shown (offscreen), events processed after it.
void RefreshTickShown(benchmark::State &state)
{
    List list(int(state.range(0)));
    TorrentListView view;
    view.SetModels(&list.model, &list.proxy);
    // A fixed size keeps the number of visible rows the same from run to run.
    view.resize(1000, 600);
    view.show();
    // Showing and laying out the view finishes here, before timing starts.
    QApplication::processEvents();
    for (auto _ : state) {
        for (TorrentRecordData *t : list.torrents)
            list.model.TorrentChanged(t->Hash());
        QApplication::processEvents();
    }
}

void StatsSort(benchmark::State &state)
{
    List list(int(state.range(0)));
    bool ascending = true;
    for (auto _ : state) {
        list.stats.Sort(21, ascending);
        ascending = !ascending;
    }
}
} // namespace

// Each benchmark is run with 1000 and with 10000 rows.
BENCHMARK_CAPTURE(ListSort, down, int(TorrentListModel::ColDown))
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ListSort, name, int(TorrentListModel::ColName))
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(RefreshTick)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(RefreshTickShown)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(StatsSort)->Arg(10000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // This is set before QApplication is constructed, so widgets run with no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication has to exist before any benchmark builds a view.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
