// Loopback transfer benchmark: one file (1 GiB by default) moved between two peers in
// two processes over 127.0.0.1, in rounds that take turns so a busy machine weighs on
// every pair alike. The pairs:
//   engine → engine with its pread/pwrite disk back end and with the memory-mapped one
//   (and, asked for, with libtorrent's plain posix back end, which the engine's builds on),
//   stock libtorrent → stock libtorrent (its Python bindings, default settings, TCP),
//   aria2c ↔ engine both ways and aria2c → aria2c (when aria2c is installed).
// For each: MB/s, CPU seconds per GiB on each side, the share of the transfer the
// engine leecher's busiest thread (its network thread) spent on a CPU, the seeder's check of the warm file
// before it seeds (CPU-s), and memory (RSS before the torrent is added, peak RSS).
// Medians and ranges at the end, with the engine's speed as a ratio to stock libtorrent.
// Also times CreateNewTorrent on the same file.
//   torrentflat_transfer [MiB [rounds [pairs]]]   (1024 MiB, 3 rounds, pairs "esf":
//     e = engine pairs, p = only the pread one (for profiling), x = the engine on
//     libtorrent's plain posix back end, s = stock libtorrent,
//     f = aria2c, o = the engine of another build, BW_BENCH_OTHER naming its
//     torrentflat_transfer (an older commit's, to compare); BW_BENCH_PYTHON picks the
//     Python with libtorrent, /usr/bin/python3 by default; BRAMBLEWORTH_ENGINE_UTP=1
//     allows uTP between engines; BW_BENCH_KEEP=1 keeps the files in
//     the temporary folder for the next run)
#include "ForeignPeer.h"
#include "LibTorrentFlat.h"
#include "LoopbackTracker.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <random>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Cpu(const rusage &r)
{
    return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

double SelfCpu()
{
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return Cpu(r);
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long StatusKiB(const char *field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
            return std::atol(line.c_str() + n + 1);
    return 0;
}

// CPU seconds of each of this process's threads, by thread id; without the disk back end's
// pool where pool is false.
std::map<std::string, double> ThreadCpu(bool pool = true)
{
    std::map<std::string, double> out;
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    std::error_code ec;
    for (const auto &task : fs::directory_iterator("/proc/self/task", ec)) {
        if (!pool) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            std::getline(comm, name);
            if (name == "bw-disk") continue;
        }
        std::ifstream in(task.path() / "stat");
        std::string line;
        std::getline(in, line);
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(line.substr(close + 2));
        std::string f;
        double utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> f; ++i) {
            if (i == 14) utime = std::atof(f.c_str());
            if (i == 15) stime = std::atof(f.c_str());
        }
        out[task.path().filename().string()] = (utime + stime) / tick;
    }
    return out;
}

// The CPU seconds of the thread that worked most since before (the network thread of a
// leecher whose disk work is elsewhere); only threads outside the disk pool where pool is false.
double BusiestThread(const std::map<std::string, double> &before, bool pool = true)
{
    double most = 0;
    for (const auto &[tid, cpu] : ThreadCpu(pool)) {
        const auto b = before.find(tid);
        most = std::max(most, cpu - (b == before.end() ? 0.0 : b->second));
    }
    return most;
}

// ---- a peer process (the engine's side; stock libtorrent's is the Python below) ----
// Prints "ready <seconds> <cpu> <rss KiB> <busiest thread's CPU> <seconds to the check's end, seeder>" once
// the torrent seeds (after the check for a seeder, the download for a leecher; time and CPU from just before
// the add, RSS from before it), then
// after its stdin closes "done <cpu since ready> <peak RSS KiB> <CPU since ready of the busiest
// thread outside the disk pool>" (a seeder's network thread in the transfer).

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

int RunPeer(const std::string &torrent, const std::string &save, const std::string &app)
{
    setenv("XDG_DATA_HOME", app.c_str(), 1);
    int32_t s = Session();
    const long rest = StatusKiB("VmRSS");
    const auto threads0 = ThreadCpu();
    const double c0 = SelfCpu();
    const auto t0 = Clock::now();
    // A seeder's check ends with its "checked" alert, which comes at once; the state it
    // reads is refreshed only twice a second.
    const bool seeder = fs::path(save).filename() == "seed";
    if (seeder) SetAlertMaskCategory(s, 0x40);
    std::string hash = Add(s, torrent, save);
    double checked = -1;
    std::vector<char> alerts(1 << 16);
    while (true) {
        if (seeder && checked < 0 &&
            PopSessionAlerts(s, alerts.data(), static_cast<int32_t>(alerts.size())) > 0 &&
            std::strstr(alerts.data(), " checked"))
            checked = std::chrono::duration<double>(Clock::now() - t0).count();
        if (State(s, hash) == 5 && (!seeder || checked >= 0)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(seeder ? 1 : 10));
    }
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    const double c1 = SelfCpu();
    std::printf("ready %.3f %.3f %ld %.3f %.3f\n", secs, c1 - c0, rest, BusiestThread(threads0), checked);
    // BW_BENCH_THREADS: each thread's CPU seconds up to here (a leecher's transfer, a seeder's
    // check) and, at the end, since (a seeder's transfer), with its name (on stderr).
    const bool threads = std::getenv("BW_BENCH_THREADS") != nullptr;
    auto printThreads = [&save](const char *what, const std::map<std::string, double> &before) {
        for (const auto &[tid, cpu] : ThreadCpu()) {
            std::ifstream comm("/proc/self/task/" + tid + "/comm");
            std::string name;
            std::getline(comm, name);
            const auto b = before.find(tid);
            std::fprintf(stderr, "%s %s thread %s %s %.3f\n", save.c_str(), what, tid.c_str(), name.c_str(),
                         cpu - (b == before.end() ? 0.0 : b->second));
        }
    };
    if (threads) printThreads("ready", threads0);
    std::fflush(stdout);
    const auto threads1 = ThreadCpu(false);
    const auto allThreads1 = ThreadCpu();
    char c;
    while (::read(0, &c, 1) > 0) {
    } // until the parent closes our stdin
    if (threads) printThreads("done", allThreads1);
    std::printf("done %.3f %ld %.3f\n", SelfCpu() - c1, StatusKiB("VmHWM"), BusiestThread(threads1, false));
    std::fflush(stdout);
    DeleteSession(s, 5, 1);
    return 0;
}

// Stock libtorrent with its defaults, but TCP only and no discovery, as the engine runs here.
constexpr const char *kStockPeer = R"(import sys, time, resource, libtorrent as lt
def cpu():
    r = resource.getrusage(resource.RUSAGE_SELF)
    return r.ru_utime + r.ru_stime
def kib(field):
    for line in open('/proc/self/status'):
        if line.startswith(field + ':'):
            return int(line.split()[1])
    return 0
torrent, save = sys.argv[1], sys.argv[2]
s = lt.session({'listen_interfaces': '127.0.0.1:0', 'outgoing_interfaces': '127.0.0.1',
                'enable_outgoing_utp': False, 'enable_incoming_utp': False, 'enable_dht': False,
                'enable_lsd': False, 'enable_upnp': False, 'enable_natpmp': False,
                'allow_multiple_connections_per_ip': True,
                'alert_mask': lt.alert.category_t.status_notification})
rest = kib('VmRSS')
c0 = cpu()
t0 = time.monotonic()
h = s.add_torrent({'ti': lt.torrent_info(torrent), 'save_path': save})
while not h.status().is_seeding:
    s.wait_for_alert(10)
    s.pop_alerts()
c1 = cpu()
print('ready %.3f %.3f %d' % (time.monotonic() - t0, c1 - c0, rest), flush=True)
sys.stdin.read()
print('done %.3f %d' % (cpu() - c1, kib('VmHWM')), flush=True)
)";

// ---- the parent ----

struct Child
{
    pid_t pid = -1;
    int in = -1;  // the child's stdin
    int out = -1; // the child's stdout
    std::string pending;

    // Starts argv with the extra environment variable (name=value, or empty).
    bool Start(const std::vector<std::string> &argv, const std::string &env)
    {
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0) return false;
        pid = fork();
        if (pid == 0) {
            dup2(toChild[0], 0);
            dup2(fromChild[1], 1);
            close(toChild[1]);
            close(fromChild[0]);
            if (!env.empty()) putenv(const_cast<char *>(env.c_str()));
            std::vector<char *> args;
            for (const std::string &a : argv)
                args.push_back(const_cast<char *>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        close(toChild[0]);
        close(fromChild[1]);
        in = toChild[1];
        out = fromChild[0];
        return pid > 0;
    }

    // The next line starting with word, its fields after the word; empty on timeout or exit.
    std::vector<double> Line(const char *word, int timeoutMs)
    {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (true) {
            std::size_t nl;
            while ((nl = pending.find('\n')) != std::string::npos) {
                std::string line = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                std::istringstream fields(line);
                std::string first;
                fields >> first;
                if (first != word) continue;
                std::vector<double> v;
                double d;
                while (fields >> d)
                    v.push_back(d);
                return v;
            }
            const int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
            if (left <= 0) return {};
            pollfd p{out, POLLIN, 0};
            if (poll(&p, 1, left) <= 0) continue;
            char buf[256];
            const ssize_t n = read(out, buf, sizeof buf);
            if (n <= 0) return {};
            pending.append(buf, static_cast<std::size_t>(n));
        }
    }

    void CloseInput()
    {
        if (in >= 0) close(in);
        in = -1;
    }

    void Wait()
    {
        CloseInput();
        if (pid > 0) {
            int status = 0;
            waitpid(pid, &status, 0);
        }
        if (out >= 0) close(out);
        pid = -1;
        out = -1;
    }

    ~Child()
    {
        if (pid > 0) kill(pid, SIGTERM);
        Wait();
    }
};

enum class Kind
{
    EnginePosix,
    EngineMmap,
    EngineLtPosix,
    EngineOther,
    Stock,
    Aria2
};

const char *Name(Kind k)
{
    switch (k) {
    case Kind::EnginePosix:
        return "engine pread";
    case Kind::EngineMmap:
        return "engine mmap";
    case Kind::EngineLtPosix:
        return "engine lt posix";
    case Kind::EngineOther:
        return "other engine";
    case Kind::Stock:
        return "stock lt";
    case Kind::Aria2:
        return "aria2c";
    }
    return "";
}

struct Setup
{
    std::string self, other, python, script, torrent, seedDir;
    fs::path work;
    long mib = 1024;
    LoopbackTracker *tracker = nullptr;
};

// One finished transfer. NaN-free: fields a peer cannot report stay negative.
struct Result
{
    double mbs = -1, leechCpu = -1, seedCpu = -1, checkCpu = -1, checkSecs = -1;
    double seedRest = -1, seedPeak = -1, leechRest = -1, leechPeak = -1;
    double leechBusiest = -1; // share of the transfer's time its busiest thread was on a CPU
    double seedNet = -1;      // share of the transfer's time the seeder's network thread was on a CPU
    double secs = -1;         // the leecher's time from its spawn
};

bool StartPeer(Child &c, const Setup &s, Kind k, const std::string &save, const std::string &app)
{
    if (k == Kind::Stock) return c.Start({s.python, s.script, s.torrent, save}, "");
    const std::string env = std::string("BRAMBLEWORTH_ENGINE_DISK=") + (k == Kind::EngineMmap      ? "mmap"
                                                                        : k == Kind::EngineLtPosix ? "posix"
                                                                                                   : "pread");
    std::vector<std::string> argv;
    // BW_BENCH_LEECH_WRAP runs the engine's leecher under a tool (blank-separated words,
    // "heaptrack -o /tmp/leech" say), for profiling its memory or CPU.
    // BW_BENCH_SEED_WRAP does the same for its seeder (its check of the warm file first).
    const bool seeder = save == s.seedDir;
    const char *wrap = std::getenv(seeder ? "BW_BENCH_SEED_WRAP" : "BW_BENCH_LEECH_WRAP");
    if (wrap && *wrap) {
        std::istringstream words(wrap);
        for (std::string w; words >> w;)
            argv.push_back(w);
    }
    for (const std::string &a :
         {k == Kind::EngineOther ? s.other : s.self, std::string("peer"), s.torrent, save, app})
        argv.push_back(a);
    return c.Start(argv, env);
}

bool WaitForAnnounce(const Setup &s, int before)
{
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (s.tracker->Announces() <= before && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return s.tracker->Announces() > before;
}

constexpr int kTimeoutMs = 600 * 1000;

// seed → leech; false when the transfer did not finish.
bool Transfer(const Setup &s, Kind seed, Kind leech, Result &r)
{
    const fs::path save = s.work / "leech";
    fs::remove_all(save);
    fs::remove_all(s.work / "seedapp");
    fs::remove_all(s.work / "leechapp");
    fs::create_directories(save);
    const std::string logFile = (s.work / "aria2c.log").string();
    Child seeder, leecher;
    std::unique_ptr<ForeignPeer> ariaSeed, ariaLeech;
    int before = s.tracker->Announces();
    if (seed == Kind::Aria2) {
        ariaSeed = std::make_unique<ForeignPeer>(ForeignPeer::Role::Seed, s.torrent, s.seedDir, logFile);
        if (!ariaSeed->Started()) return false;
    } else {
        if (!StartPeer(seeder, s, seed, s.seedDir, (s.work / "seedapp").string())) return false;
        auto ready = seeder.Line("ready", kTimeoutMs);
        if (ready.size() < 3) return false;
        r.checkSecs = ready.size() >= 5 && ready[4] >= 0 ? ready[4] : ready[0];
        r.checkCpu = ready[1];
        r.seedRest = ready[2];
    }
    if (!WaitForAnnounce(s, before)) return false;
    const auto t0 = Clock::now();
    if (leech == Kind::Aria2) {
        ariaLeech =
            std::make_unique<ForeignPeer>(ForeignPeer::Role::Leech, s.torrent, save.string(), logFile);
        int code = -1;
        if (!ariaLeech->Started() || !ariaLeech->WaitForExit(kTimeoutMs, &code) || code != 0) return false;
        r.mbs = s.mib * 1.048576 / std::chrono::duration<double>(Clock::now() - t0).count();
    } else {
        if (!StartPeer(leecher, s, leech, save.string(), (s.work / "leechapp").string())) return false;
        auto ready = leecher.Line("ready", kTimeoutMs);
        if (ready.size() < 3) return false;
        r.mbs = s.mib * 1.048576 / ready[0];
        r.secs = ready[0];
        r.leechCpu = ready[1];
        r.leechRest = ready[2];
        if (ready.size() >= 4 && ready[0] > 0) r.leechBusiest = ready[3] / ready[0];
        leecher.CloseInput();
        auto done = leecher.Line("done", 60000);
        if (done.size() >= 2) r.leechPeak = done[1];
    }
    if (seed != Kind::Aria2) {
        seeder.CloseInput();
        auto done = seeder.Line("done", 60000);
        if (done.size() >= 2) {
            r.seedCpu = done[0];
            r.seedPeak = done[1];
        }
        if (done.size() >= 3 && r.secs > 0) r.seedNet = done[2] / r.secs;
    }
    leecher.Wait();
    seeder.Wait();
    ariaSeed.reset();
    ariaLeech.reset();
    fs::remove_all(save);
    return true;
}

struct Stats
{
    std::vector<double> v;
    void Add(double x)
    {
        if (x >= 0) v.push_back(x);
    }
    double Median() const
    {
        if (v.empty()) return -1;
        std::vector<double> s = v;
        std::sort(s.begin(), s.end());
        const std::size_t n = s.size();
        return n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
    }
    std::string Text(const char *fmt, double scale = 1.0) const
    {
        if (v.empty()) return "-";
        char med[32], lo[32], hi[32];
        std::snprintf(med, sizeof med, fmt, Median() * scale);
        std::snprintf(lo, sizeof lo, fmt, *std::min_element(v.begin(), v.end()) * scale);
        std::snprintf(hi, sizeof hi, fmt, *std::max_element(v.begin(), v.end()) * scale);
        return std::string(med) + " (" + lo + "-" + hi + ")";
    }
};

struct Pair
{
    Kind seed, leech;
    std::string Label() const { return std::string(Name(seed)) + " -> " + Name(leech); }
};

void WritePayload(const std::string &path, long mib)
{
    if (fs::exists(path) && fs::file_size(path) == static_cast<std::uintmax_t>(mib) << 20) return;
    std::ofstream out(path, std::ios::binary);
    std::mt19937_64 rng(42);
    std::vector<std::uint64_t> chunk(1 << 17);
    for (long i = 0; i < mib; ++i) {
        for (auto &v : chunk)
            v = rng();
        out.write(reinterpret_cast<const char *>(chunk.data()), 1 << 20);
    }
}

} // namespace

int main(int argc, char **argv)
{
    setenv("BRAMBLEWORTH_LOOPBACK_ONLY", "1", 1);
    if (argc >= 5 && std::strcmp(argv[1], "peer") == 0) return RunPeer(argv[2], argv[3], argv[4]);

    Setup s;
    s.mib = argc > 1 ? std::atol(argv[1]) : 1024;
    const int rounds = std::max(1, argc > 2 ? std::atoi(argv[2]) : 3);
    const std::string which = argc > 3 ? argv[3] : "esf";
    s.work = fs::temp_directory_path() / "bw-torrentflat-bench";
    fs::create_directories(s.work / "seed");
    setenv("XDG_DATA_HOME", (s.work / "app").c_str(), 1);
    s.self = fs::read_symlink("/proc/self/exe").string();
    const char *py = std::getenv("BW_BENCH_PYTHON");
    s.python = py ? py : "/usr/bin/python3";
    s.script = (s.work / "stock_peer.py").string();
    std::ofstream(s.script) << kStockPeer;
    s.seedDir = (s.work / "seed").string();
    const std::string payload = (s.work / "seed" / "payload.bin").string();
    WritePayload(payload, s.mib);
    // Warm the page cache, then time the creation (1 MiB pieces).
    {
        std::ifstream warm(payload, std::ios::binary);
        std::vector<char> b(1 << 20);
        while (warm.read(b.data(), static_cast<std::streamsize>(b.size()))) {
        }
    }
    LoopbackTracker tracker;
    s.tracker = &tracker;
    s.torrent = (s.work / "bench.torrent").string();
    const std::string url = tracker.AnnounceUrl();
    auto c0 = Clock::now();
    int32_t made =
        CreateNewTorrent(nullptr, nullptr, payload.c_str(), static_cast<int32_t>(payload.size()), url.c_str(),
                         static_cast<int32_t>(url.size()), "", 0, "", 0, "", 0, s.torrent.c_str(),
                         static_cast<int32_t>(s.torrent.size()), "", 0, 1024, 0, "bench");
    double createSecs = std::chrono::duration<double>(Clock::now() - c0).count();
    std::printf("CreateNewTorrent: %ld MiB in %.3f s = %.0f MB/s (%s)\n", s.mib, createSecs,
                s.mib * 1.048576 / createSecs, made ? "ok" : "FAILED");
    if (!made) return 1;

    std::vector<Pair> pairs;
    if (which.find('e') != std::string::npos || which.find('p') != std::string::npos)
        pairs.push_back({Kind::EnginePosix, Kind::EnginePosix});
    if (which.find('e') != std::string::npos) pairs.push_back({Kind::EngineMmap, Kind::EngineMmap});
    if (which.find('x') != std::string::npos) pairs.push_back({Kind::EngineLtPosix, Kind::EngineLtPosix});
    if (which.find('o') != std::string::npos) {
        const char *other = std::getenv("BW_BENCH_OTHER");
        if (other && *other) {
            s.other = other;
            pairs.push_back({Kind::EngineOther, Kind::EngineOther});
        } else {
            std::printf("BW_BENCH_OTHER names no other build's torrentflat_transfer\n");
        }
    }
    const bool stock = which.find('s') != std::string::npos;
    if (stock) {
        if (std::system((s.python + " -c 'import libtorrent' 2>/dev/null").c_str()) == 0)
            pairs.push_back({Kind::Stock, Kind::Stock});
        else
            std::printf("%s has no libtorrent module (Debian package python3-libtorrent)\n",
                        s.python.c_str());
    }
    if (which.find('f') != std::string::npos) {
        if (ForeignPeer::Available()) {
            pairs.push_back({Kind::Aria2, Kind::EnginePosix});
            pairs.push_back({Kind::Aria2, Kind::EngineMmap});
            pairs.push_back({Kind::EnginePosix, Kind::Aria2});
            pairs.push_back({Kind::EngineMmap, Kind::Aria2});
            pairs.push_back({Kind::Aria2, Kind::Aria2});
        } else {
            std::printf("aria2c is not installed (Debian package aria2)\n");
        }
    }
    std::printf("%ld MiB, %d rounds, uTP %s; per GiB: CPU-s per GiB moved\n", s.mib, rounds,
                getenv("BRAMBLEWORTH_ENGINE_UTP") ? "allowed" : "off");
    std::printf("%-28s %8s %10s %10s %9s %9s %9s %9s %8s %8s\n", "seed -> leech", "MB/s", "leech/GiB",
                "seed/GiB", "check-s", "checkCPU", "leechMiB", "seedMiB", "leech1T%", "seedNet%");
    const double gib = s.mib / 1024.0;
    std::map<std::string, std::vector<Result>> results;
    for (int round = 0; round < rounds; ++round) {
        std::printf("-- round %d\n", round + 1);
        // Each round starts one pair later, so no pair always runs first.
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            const Pair &p = pairs[(i + static_cast<std::size_t>(round)) % pairs.size()];
            Result r;
            if (!Transfer(s, p.seed, p.leech, r)) {
                std::printf("%-28s did not finish\n", p.Label().c_str());
                continue;
            }
            auto perGib = [gib](double v) { return v >= 0 ? v / gib : -1.0; };
            auto peakMiB = [](double peak, double rest) { return peak >= 0 ? (peak - rest) / 1024.0 : -1.0; };
            std::printf("%-28s %8.1f %10.2f %10.2f %9.2f %9.2f %+9.0f %+9.0f %8.0f %8.0f\n",
                        p.Label().c_str(), r.mbs, perGib(r.leechCpu), perGib(r.seedCpu), r.checkSecs,
                        r.checkCpu, peakMiB(r.leechPeak, r.leechRest), peakMiB(r.seedPeak, r.seedRest),
                        r.leechBusiest * 100, r.seedNet * 100);
            std::fflush(stdout);
            results[p.Label()].push_back(r);
        }
    }

    std::printf("\nmedian (range) over %d rounds; memory: peak RSS above RSS before the add, MiB\n", rounds);
    const std::string stockLabel = Pair{Kind::Stock, Kind::Stock}.Label();
    for (const Pair &p : pairs) {
        const auto &rs = results[p.Label()];
        Stats mbs, lc, sc, cc, cs, lm, sm, rest, busiest, seedNet;
        for (const Result &r : rs) {
            mbs.Add(r.mbs);
            lc.Add(r.leechCpu >= 0 ? r.leechCpu / gib : -1);
            sc.Add(r.seedCpu >= 0 ? r.seedCpu / gib : -1);
            cc.Add(r.checkCpu);
            cs.Add(r.checkSecs);
            busiest.Add(r.leechBusiest * 100);
            seedNet.Add(r.seedNet * 100);
            lm.Add(r.leechPeak >= 0 ? (r.leechPeak - r.leechRest) / 1024.0 : -1);
            sm.Add(r.seedPeak >= 0 ? (r.seedPeak - r.seedRest) / 1024.0 : -1);
            rest.Add(r.leechRest >= 0 ? r.leechRest / 1024.0 : -1);
        }
        std::printf(
            "%s\n  MB/s %s  CPU-s/GiB leech %s seed %s  check s %s CPU-s %s\n"
            "  RSS at rest %s MiB, peak above it: leech %s seed %s\n"
            "  leech's busiest thread on a CPU %s %% of the transfer, seeder's network thread %s %%\n",
            p.Label().c_str(), mbs.Text("%.0f").c_str(), lc.Text("%.2f").c_str(), sc.Text("%.2f").c_str(),
            cs.Text("%.2f").c_str(), cc.Text("%.2f").c_str(), rest.Text("%.0f").c_str(),
            lm.Text("%.0f").c_str(), sm.Text("%.0f").c_str(), busiest.Text("%.0f").c_str(),
            seedNet.Text("%.0f").c_str());
    }
    // Ratios within each round, where both ran.
    auto ratio = [&](const std::string &a, const std::string &b, const char *what) {
        const auto &ra = results[a];
        const auto &rb = results[b];
        Stats speed, leechCpu, seedCpu;
        for (std::size_t i = 0; i < std::min(ra.size(), rb.size()); ++i) {
            speed.Add(ra[i].mbs / rb[i].mbs);
            if (ra[i].leechCpu > 0 && rb[i].leechCpu > 0) leechCpu.Add(ra[i].leechCpu / rb[i].leechCpu);
            if (ra[i].seedCpu > 0 && rb[i].seedCpu > 0) seedCpu.Add(ra[i].seedCpu / rb[i].seedCpu);
        }
        if (speed.v.empty()) return;
        std::printf("%s / %s: speed %s, CPU leech %s, seed %s\n", a.c_str(), what, speed.Text("%.2f").c_str(),
                    leechCpu.Text("%.2f").c_str(), seedCpu.Text("%.2f").c_str());
    };
    std::printf("\nratios per round, median (range)\n");
    const std::string posixPair = Pair{Kind::EnginePosix, Kind::EnginePosix}.Label();
    const std::string mmapPair = Pair{Kind::EngineMmap, Kind::EngineMmap}.Label();
    const std::string ariaPair = Pair{Kind::Aria2, Kind::Aria2}.Label();
    ratio(posixPair, stockLabel, "stock");
    ratio(mmapPair, stockLabel, "stock");
    ratio(Pair{Kind::EngineOther, Kind::EngineOther}.Label(), stockLabel, "stock");
    ratio(posixPair, mmapPair, "mmap");
    ratio(posixPair, Pair{Kind::EngineLtPosix, Kind::EngineLtPosix}.Label(), "lt posix");
    ratio(posixPair, Pair{Kind::EngineOther, Kind::EngineOther}.Label(), "other engine");
    ratio(Pair{Kind::EngineOther, Kind::EngineOther}.Label(),
          Pair{Kind::EngineLtPosix, Kind::EngineLtPosix}.Label(), "lt posix");
    for (Kind k : {Kind::EnginePosix, Kind::EngineMmap}) {
        ratio(Pair{Kind::Aria2, k}.Label(), ariaPair, "aria2c pair");
        ratio(Pair{k, Kind::Aria2}.Label(), ariaPair, "aria2c pair");
    }
    if (!std::getenv("BW_BENCH_KEEP")) fs::remove_all(s.work);
    return 0;
}
