// Loopback transfer benchmark: one file (1 GiB by default) moved between two engine
// sessions in two processes over 127.0.0.1; prints MB/s and CPU seconds.
// Also times CreateNewTorrent on the same file.
//   torrentflat_transfer [MiB]            (BRAMBLEWORTH_ENGINE_UTP=1 to allow uTP)
#include "LibTorrentFlat.h"
#include "LoopbackTracker.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Cpu(const rusage &r)
{
    return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

int32_t Session()
{
    int32_t s = CreateSession("BW", 1, 0, 0, 0);
    TSessionParamsRec p{};
    p.download_limit = p.upload_limit = -1;
    p.max_connections = 50;
    p.upload_slots_limit = 5;
    InitializeSession(s, &p);
    return s;
}

std::string Add(int32_t s, const std::string &torrent, const std::string &save)
{
    TAddTorrentParamsRec r{};
    r.auto_managed = 1;
    r.duplicate_is_error = 1;
    r.max_connections = 50;
    r.max_uploads = r.torrent_upload_limit = r.torrent_download_limit = -1;
    char hash[41] = {};
    AddTorrentFile(s, &r, save.c_str(), static_cast<int32_t>(save.size()), torrent.c_str(),
                   static_cast<int32_t>(torrent.size()), hash);
    return hash;
}

int State(int32_t s, const std::string &hash)
{
    TTorrentStatusRec st{};
    GetTorrentStatus(s, hash.c_str(), &st);
    return st.state;
}

int RunSeed(const std::string &torrent, const std::string &save, const std::string &app)
{
    setenv("XDG_DATA_HOME", app.c_str(), 1);
    int32_t s = Session();
    std::string hash = Add(s, torrent, save);
    while (State(s, hash) != 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::printf("seed ready\n");
    std::fflush(stdout);
    char c;
    while (::read(0, &c, 1) > 0) {
    } // until the parent closes our stdin
    DeleteSession(s, 5, 1);
    return 0;
}

int RunLeech(const std::string &torrent, const std::string &save, const std::string &app, double mib)
{
    setenv("XDG_DATA_HOME", app.c_str(), 1);
    int32_t s = Session();
    auto t0 = Clock::now();
    std::string hash = Add(s, torrent, save);
    while (State(s, hash) != 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    std::printf("leech: %.0f MiB in %.2f s = %.0f MB/s, leech CPU %.2f s\n", mib, secs, mib * 1.048576 / secs,
                Cpu(self));
    DeleteSession(s, 5, 1);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    setenv("BRAMBLEWORTH_LOOPBACK_ONLY", "1", 1);
    if (argc >= 5 && std::strcmp(argv[1], "seed") == 0) return RunSeed(argv[2], argv[3], argv[4]);
    if (argc >= 6 && std::strcmp(argv[1], "leech") == 0)
        return RunLeech(argv[2], argv[3], argv[4], std::atof(argv[5]));

    const long mib = argc > 1 ? std::atol(argv[1]) : 1024;
    const fs::path work = fs::temp_directory_path() / "bw-torrentflat-bench";
    fs::create_directories(work / "seed");
    setenv("XDG_DATA_HOME", (work / "app").c_str(), 1);
    const std::string payload = (work / "seed" / "payload.bin").string();
    if (!fs::exists(payload) || fs::file_size(payload) != static_cast<std::uintmax_t>(mib) << 20) {
        std::ofstream out(payload, std::ios::binary);
        std::mt19937_64 rng(42);
        std::vector<std::uint64_t> chunk(1 << 17);
        for (long i = 0; i < mib; ++i) {
            for (auto &v : chunk)
                v = rng();
            out.write(reinterpret_cast<const char *>(chunk.data()), 1 << 20);
        }
    }
    // Warm the page cache, then time the creation (1 MiB pieces).
    {
        std::ifstream warm(payload, std::ios::binary);
        std::vector<char> b(1 << 20);
        while (warm.read(b.data(), b.size())) {
        }
    }
    LoopbackTracker tracker;
    const std::string torrent = (work / "bench.torrent").string();
    const std::string url = tracker.AnnounceUrl();
    auto c0 = Clock::now();
    int32_t made =
        CreateNewTorrent(nullptr, nullptr, payload.c_str(), static_cast<int32_t>(payload.size()), url.c_str(),
                         static_cast<int32_t>(url.size()), "", 0, "", 0, "", 0, torrent.c_str(),
                         static_cast<int32_t>(torrent.size()), "", 0, 1024, 0, "bench");
    double createSecs = std::chrono::duration<double>(Clock::now() - c0).count();
    std::printf("CreateNewTorrent: %ld MiB in %.3f s = %.0f MB/s (%s)\n", mib, createSecs,
                mib * 1.048576 / createSecs, made ? "ok" : "FAILED");

    for (const char *d : {"leech", "seedapp", "leechapp"})
        fs::remove_all(work / d);
    int toSeed[2], fromSeed[2];
    if (pipe(toSeed) != 0 || pipe(fromSeed) != 0) return 1;
    pid_t seed = fork();
    if (seed == 0) {
        dup2(toSeed[0], 0);
        dup2(fromSeed[1], 1);
        close(toSeed[1]);
        execl("/proc/self/exe", argv[0], "seed", torrent.c_str(), (work / "seed").c_str(),
              (work / "seedapp").c_str(), nullptr);
        _exit(127);
    }
    close(toSeed[0]);
    close(fromSeed[1]);
    char line[64] = {};
    if (read(fromSeed[0], line, sizeof line - 1) <= 0) return 1;
    while (tracker.Announces() < 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    pid_t leech = fork();
    if (leech == 0) {
        execl("/proc/self/exe", argv[0], "leech", torrent.c_str(), (work / "leech").c_str(),
              (work / "leechapp").c_str(), std::to_string(mib).c_str(), nullptr);
        _exit(127);
    }
    int status = 0;
    rusage leechUsage{}, seedUsage{};
    wait4(leech, &status, 0, &leechUsage);
    close(toSeed[1]);
    wait4(seed, &status, 0, &seedUsage);
    std::printf("CPU seconds: leech %.2f, seed %.2f (uTP %s)\n", Cpu(leechUsage), Cpu(seedUsage),
                getenv("BRAMBLEWORTH_ENGINE_UTP") ? "allowed" : "off");
    fs::remove_all(work / "leech");
    return 0;
}
