// One refresh tick's cost on the window side with many torrents against the
// scripted fake engine: the tick itself (status jobs for the rows in sight and
// one for the torrents the engine reports changed) and the replies it brings
// back, each updating its rows.
#include "Messages.h"
#include "ReplyDispatch.h"
#include "TorrentViewSource.h"
#include "WindowBench.h"
#include "engine/EngineApi.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstring>

namespace {
using windowbench::Window;

// Waits for the replies without spinning, so the window thread's CPU time is
// its work on them, not the wait for the workers.
void Drain(TBrambleworthForm &form)
{
    while (form.List().StatusJobsInFlight() > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    QCoreApplication::sendPostedEvents();
}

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
// The same with every torrent's status changed since the last tick, so the
// engine reports every torrent changed and every row repaints (a busy list);
// the replies above are all alike after the first tick, as with idle torrents.
void BM_TickWithChangedReplies(benchmark::State &state)
{
    const int n = int(state.range(0));
    Window w(n);
    fake::Script &script = fake::Engine::Instance().Scripted();
    QList<QByteArray> all;
    for (int i = 0; i < n; ++i)
        all << windowbench::HashNo(i + 1).toLatin1();
    script.Changed = all;
    for (auto _ : state) {
        w.form->Session().SessionTimerTimer();
        Drain(*w.form);
        state.PauseTiming();
        // No job is in flight here, so no worker reads the script.
        script.Status.download_rate += 1;
        script.Changed = all;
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
    windowbench::IsolateProcess(home);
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
