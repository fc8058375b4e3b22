// One refresh tick's status sweep: GetTorrentStatus for every torrent of a session
// holding 1,000 or 10,000 torrents. Process CPU time is what counts (the engine's
// own threads included).
#include "BenchTorrents.h"
#include "LibTorrentFlat.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
namespace lt = libtorrent;

namespace {

// Setup runs outside the timed loop: it builds count torrent files, adds them paused to one
// unlimited session, and records the hashes that were accepted. Only the GetTorrentStatus sweeps
// over those hashes are timed.
void BM_StatusSweep(benchmark::State &state)
{
    const int count = static_cast<int>(state.range(0));
    setenv("BRAMBLEWORTH_LOOPBACK_ONLY", "1", 1);
    const fs::path work = fs::temp_directory_path() / "bw-torrentflat-status-bench";
    // Clearing the data folder on each run keeps an earlier run's saved torrents out of the
    // session.
    fs::remove_all(work / "app");
    setenv("XDG_DATA_HOME", (work / "app").c_str(), 1);
    auto torrents = benchtorrents::MakeTorrents(work / ("src" + std::to_string(count)), count);
    int32_t session = CreateSession("BW", 1, 0, 0, 0);
    TSessionParamsRec sp{};
    sp.download_limit = sp.upload_limit = -1;
    InitializeSession(session, &sp);
    TAddTorrentParamsRec params{};
    params.paused = 1;
    params.duplicate_is_error = 1;
    params.max_uploads = params.torrent_download_limit = params.torrent_upload_limit = -1;
    const std::string save = (work / "save").string();
    std::vector<std::string> hashes;
    for (const std::string &t : torrents) {
        // 40 hex digits plus the terminating zero.
        char hash[41] = {};
        if (AddTorrentFile(session, &params, save.c_str(), static_cast<int32_t>(save.size()), t.c_str(),
                           static_cast<int32_t>(t.size()), hash))
            hashes.push_back(hash);
    }
    // Let the first batch refresh fill the cache, as it would be after a few ticks.
    TTorrentStatusRec rec{};
    for (const std::string &h : hashes)
        GetTorrentStatus(session, h.c_str(), &rec);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    int64_t ok = 0;
    for (auto _ : state) {
        for (const std::string &h : hashes)
            ok += GetTorrentStatus(session, h.c_str(), &rec);
        // DoNotOptimize keeps the writes into rec from being optimised away.
        benchmark::DoNotOptimize(rec);
    }
    state.counters["torrents"] = static_cast<double>(hashes.size());
    state.counters["ok_per_sweep"] = static_cast<double>(ok) / static_cast<double>(state.iterations());
    DeleteSession(session, 10, 1);
}

} // namespace

// Runs once with 1,000 and once with 10,000 torrents. CPU time is counted for the whole process,
// the engine's threads included, while wall time decides the iteration count.
BENCHMARK(BM_StatusSweep)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK_MAIN();
