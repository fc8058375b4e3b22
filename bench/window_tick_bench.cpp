// One refresh tick's cost on the window side with many torrents against the
// scripted fake engine: the tick itself (one status job per torrent with none
// in flight) and the replies it brings back, each updating its one row.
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

void Drain(TBrambleworthForm &form)
{
    while (form.List().StatusJobsInFlight() > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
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
