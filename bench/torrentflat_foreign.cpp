// Download speed with the program's stored defaults from a seeder that is not our
// engine (aria2c) on 127.0.0.1, next to the same download with every rate limit
// off, in one run: the per-torrent upload cap of the defaults must not hold a
// download back.
// The two take turns, a few rounds each (the best of each counts), so a busy
// machine weighs on both alike.
//   torrentflat_foreign [MiB [rounds]]   (300 MiB, 3 rounds by default)
#include "ForeignPeer.h"
#include "LoopbackTracker.h"
#include "StoredDefaultsClient.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Writes mib MiB of pseudo-random bytes from a fixed seed (7), so a given size always yields the
// same file. An existing file of exactly mib << 20 bytes is kept as it is; a file of any other
// size is truncated and rewritten whole.
void WritePayload(const std::string &path, long mib)
{
    if (fs::exists(path) && fs::file_size(path) == static_cast<std::uintmax_t>(mib) << 20) return;
    std::ofstream out(path, std::ios::binary);
    std::mt19937_64 rng(7);
    // 1 << 17 words of 8 bytes each make 1 << 20 bytes, so each pass of the loop writes exactly
    // one MiB.
    std::vector<std::uint64_t> chunk(1 << 17);
    for (long i = 0; i < mib; ++i) {
        for (auto &v : chunk)
            v = rng();
        out.write(reinterpret_cast<const char *>(chunk.data()), 1 << 20);
    }
}

// Compares the two files in 1 MiB blocks. A file that cannot be opened gives false, and so does a
// block-length mismatch, which catches files of different sizes. Both files reaching their end
// together after equal blocks gives true.
bool SameContent(const std::string &a, const std::string &b)
{
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    if (!fa || !fb) return false;
    std::vector<char> ba(1 << 20), bb(1 << 20);
    while (true) {
        fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
        fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
        if (fa.gcount() != fb.gcount()) return false;
        if (fa.gcount() == 0) return true;
        if (!std::equal(ba.begin(), ba.begin() + fa.gcount(), bb.begin())) return false;
    }
}

// The value is read in seconds and returned in milliseconds: BW_BENCH_TIMEOUT_S=30 gives 30000,
// and an unset variable gives 600000.
int BenchTimeoutMs()
{
    const char *v = std::getenv("BW_BENCH_TIMEOUT_S");
    return (v ? std::atoi(v) : 600) * 1000;
}

// One download from the seeder with the given records; MB/s, or 0 on failure.
double Download(const char *label, const StoredRecords &records, const fs::path &work,
                const std::string &torrent, const std::string &payload, long mib)
{
    // Each label gets its own save and data folders, cleared first, so no earlier round's files or
    // stored state reach this download. XDG_DATA_HOME has to be set before the client starts.
    const fs::path save = work / (std::string("leech-") + label);
    const fs::path app = work / (std::string("app-") + label);
    fs::remove_all(save);
    fs::remove_all(app);
    fs::create_directories(save);
    setenv("XDG_DATA_HOME", app.c_str(), 1);
    StoredDefaultsClient client(records, ForeignPeer::FreePort());
    if (!client.Ok()) {
        std::printf("%-16s: the engine session did not start\n", label);
        return 0;
    }
    // The clock starts before Add, so the time covers adding the torrent as well as the transfer.
    const auto t0 = Clock::now();
    const std::string hash = client.Add(torrent, save.string());
    // An empty hash means the add failed; Status is still asked, with that empty hash, for the
    // diagnostic line.
    if (hash.empty() || !client.WaitForComplete(hash, BenchTimeoutMs())) {
        const TTorrentStatusRec st = client.Status(hash);
        std::printf(
            "%-16s: did not finish (state %d, paused %d, peers %d, seeds %d, %.0f%%, tracker \"%s\" %s)\n",
            label, st.state, st.paused, st.num_peers, st.num_seeds, st.progress * 100.0, st.current_tracker,
            st.error);
        return 0;
    }
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    // Gives MB/s in units of 10^6 bytes: 300 MiB in 10 s gives 300 × 1.048576 / 10 ≈ 31.5.
    const double rate = mib * 1.048576 / secs;
    const bool same = SameContent(payload, (save / "payload.bin").string());
    std::printf("%-16s: %ld MiB in %6.2f s = %6.1f MB/s%s\n", label, mib, secs, rate,
                same ? "" : "  (CONTENT DIFFERS)");
    std::fflush(stdout);
    fs::remove_all(save);
    // A download whose content differs counts as a failure (0), and main then stops the whole run.
    return same ? rate : 0;
}

} // namespace

int main(int argc, char **argv)
{
    setenv("BRAMBLEWORTH_LOOPBACK_ONLY", "1", 1);
    const long mib = argc > 1 ? std::atol(argv[1]) : 300;
    // A round count of 0 or a negative one still runs one round.
    const int rounds = std::max(1, argc > 2 ? std::atoi(argv[2]) : 3);
    const fs::path work = fs::temp_directory_path() / "bw-foreign-bench";
    // A home of its own: the settings objects find nothing stored, as on a fresh start.
    fs::remove_all(work / "home");
    fs::create_directories(work / "home");
    fs::create_directories(work / "seed");
    setenv("HOME", (work / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (work / "home" / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (work / "home" / ".local" / "share").c_str(), 1);
    QCoreApplication app(argc, argv);
    if (!ForeignPeer::Available()) {
        std::printf("aria2c is not installed (Debian package aria2)\n");
        return 1;
    }

    const std::string payload = (work / "seed" / "payload.bin").string();
    WritePayload(payload, mib);
    LoopbackTracker tracker;
    const std::string torrent = (work / "foreign.torrent").string();
    const std::string url = tracker.AnnounceUrl();
    if (!CreateNewTorrent(nullptr, nullptr, payload.c_str(), static_cast<int32_t>(payload.size()),
                          url.c_str(), static_cast<int32_t>(url.size()), "", 0, "", 0, "", 0, torrent.c_str(),
                          static_cast<int32_t>(torrent.size()), "", 0, 1024, 0, "bench")) {
        std::printf("CreateNewTorrent failed\n");
        return 1;
    }
    // The fresh-start records are the stored defaults under test; WithoutLimits derives the
    // unlimited side from them.
    const StoredRecords stored = StoredRecords::FreshStart();

    // A single seeder serves every round of both configurations for the whole run.
    ForeignPeer seeder(ForeignPeer::Role::Seed, torrent, (work / "seed").string(),
                       (work / "aria2c.log").string());
    // A leecher can only find the seeder through the loopback tracker, so this polls every 20 ms,
    // for up to 60 s, for the seeder's first announce.
    const auto ready = Clock::now() + std::chrono::seconds(60);
    while (tracker.Announces() < 1 && Clock::now() < ready)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (tracker.Announces() < 1) {
        std::printf("aria2c did not announce (see %s)\n", (work / "aria2c.log").c_str());
        return 1;
    }
    std::printf("aria2c seeds %ld MiB; torrent upload cap of the stored defaults: %d B/s\n", mib,
                stored.add.torrent_upload_limit);
    double withDefaults = 0, withoutLimits = 0;
    // The configurations alternate within each round, and only the best rate of each is kept.
    for (int round = 0; round < rounds; ++round) {
        const double a = Download("stored defaults", stored, work, torrent, payload, mib);
        const double b = Download("no limits", stored.WithoutLimits(), work, torrent, payload, mib);
        if (a <= 0 || b <= 0) return 1;
        withDefaults = std::max(withDefaults, a);
        withoutLimits = std::max(withoutLimits, b);
    }
    // A ratio below 1 means the defaults held the download back: 95 MB/s against 100 MB/s gives
    // 0.95.
    std::printf("best of %d: stored defaults %.1f MB/s, no limits %.1f MB/s, ratio %.2f\n", rounds,
                withDefaults, withoutLimits, withDefaults / withoutLimits);
    return 0;
}
