// One refresh tick's cost on the window side with many torrents against the
// scripted fake engine: the tick itself (one status job per torrent with none
// in flight) and the replies it brings back, each updating its one row.
#include "../tests/engine/FakeEngine.h"
#include "../tests/mainwindow/FakeTray.h"
#include "MainForm.h"
#include "Messages.h"
#include "ReplyDispatch.h"
#include "TorrentListModel.h"
#include "TorrentViewSource.h"
#include "engine/EngineApi.h"
#include "engine/SessionJobsUnit.h"
#include "engine/TorrentJobsUnit.h"
#include "settings/SettingsObjectsUnit.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstring>

namespace {
QString HashNo(int i)
{
    return QStringLiteral("%1").arg(i, 40, 16, QLatin1Char('0'));
}

void Drain(TBrambleworthForm &form)
{
    while (form.List().StatusJobsInFlight() > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::sendPostedEvents();
}

struct Window
{
    TSettingsObjects settings;
    std::unique_ptr<TBrambleworthForm> form;

    explicit Window(int torrents)
    {
        TMainFormServices s;
        s.makeTray = [] { return std::make_unique<TFakeTray>(); };
        s.makeSessionJobs = [] { return MakeEngineSessionJobs(); };
        form = std::make_unique<TBrambleworthForm>(std::move(s));
        for (int i = 0; i < torrents; ++i) {
            auto *job = new TAddTorrent("/t/x.torrent", TAddTorrentParamsRec{}, nullptr);
            job->Hash = HashNo(i + 1);
            EngineReply(form.get())(job);
        }
        // Replies arrive in slices of the event loop.
        while (form->List().TorrentModel().rowCount() < torrents)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        form->show();
        QCoreApplication::processEvents();
    }
};

// The tick alone: N status jobs made and queued (no reply outstanding).
void BM_Tick(benchmark::State &state)
{
    Window w(int(state.range(0)));
    for (auto _ : state) {
        w.form->Session().SessionTimerTimer();
        state.PauseTiming();
        Drain(*w.form);
        state.ResumeTiming();
    }
    state.counters["torrents"] = double(state.range(0));
}

// A whole tick: the jobs, the fake engine's answers on the workers, and the
// N replies, each updating its row and the statistics grid's row.
void BM_TickWithReplies(benchmark::State &state)
{
    Window w(int(state.range(0)));
    for (auto _ : state) {
        w.form->Session().SessionTimerTimer();
        Drain(*w.form);
    }
    state.counters["torrents"] = double(state.range(0));
}
// The same with every torrent's status changed since the last tick, so every
// reply repaints its row (a busy list); the replies above are all alike after
// the first tick, as with idle torrents.
void BM_TickWithChangedReplies(benchmark::State &state)
{
    Window w(int(state.range(0)));
    TTorrentStatusRec &rec = fake::Engine::Instance().Scripted().Status;
    for (auto _ : state) {
        w.form->Session().SessionTimerTimer();
        Drain(*w.form);
        state.PauseTiming();
        // No job is in flight here, so no worker reads the record.
        rec.download_rate += 1;
        state.ResumeTiming();
    }
    state.counters["torrents"] = double(state.range(0));
}
} // namespace

BENCHMARK(BM_Tick)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TickWithReplies)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TickWithChangedReplies)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QTemporaryDir home;
    for (const char *var : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
        const QString dir = home.path() + '/' + var;
        QDir().mkpath(dir);
        qputenv(var, dir.toUtf8());
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("BRAMBLEWORTH_LOOPBACK_ONLY", "1");
    QApplication app(argc, argv);
    fake::Engine::Instance().Install();
    TTorrentStatusRec rec{};
    std::strcpy(rec.name, "payload.bin");
    rec.state = 3;
    rec.progress = 0.5f;
    rec.download_rate = 4096;
    fake::Engine::Instance().Scripted().Status = rec;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
