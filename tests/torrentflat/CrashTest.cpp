// A process downloading through the engine is killed (SIGKILL) halfway; a restart
// continues from the resume data saved while it ran, fetches only what that data does
// not cover, and ends with the right content.
#include "EngineFixture.h"

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/read_resume_data.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace enginetest;

namespace {

constexpr std::int64_t kSize = 16 * 1024 * 1024 + 99;
constexpr int kPieceKB = 64;
// Slow enough that the periodic save comes well before the end.
constexpr int kLeechRate = 256 * 1024;

// The child: waits for "<torrent> <save> <data folder>" on its pipe, then downloads
// until it is killed. Nothing of the test framework runs here.
[[noreturn]] void RunLeech(int fd)
{
    std::string line;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    std::istringstream in(line);
    std::string torrent, save, data;
    in >> torrent >> save >> data;
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    int32_t session = StartSession();
    // Added paused and started once limited: on loopback the whole torrent
    // could otherwise arrive before the limit is set.
    std::string hash = session ? AddFile(session, torrent, save, 1) : std::string();
    if (!hash.empty()) {
        SetDownloadLimit(session, hash.c_str(), kLeechRate);
        ResumeTorrent(session, hash.c_str());
    }
    // Bounded, should the test itself die first.
    for (int i = 0; i < 600; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ::_exit(1);
}

// Pieces the saved resume data counts as done, as a fraction of all.
double SavedFraction(const std::string &path)
{
    std::vector<char> bytes = ReadFile(path);
    if (bytes.empty()) return 0;
    lt::error_code ec;
    lt::add_torrent_params atp =
        lt::read_resume_data(lt::span<const char>(bytes.data(), static_cast<long>(bytes.size())), ec);
    if (ec || atp.have_pieces.empty()) return 0;
    return static_cast<double>(atp.have_pieces.count()) / static_cast<double>(atp.have_pieces.size());
}

// The per-torrent download limit the saved resume data carries (0: none or unreadable).
int SavedDownloadLimit(const std::string &path)
{
    std::vector<char> bytes = ReadFile(path);
    if (bytes.empty()) return 0;
    lt::error_code ec;
    lt::add_torrent_params atp =
        lt::read_resume_data(lt::span<const char>(bytes.data(), static_cast<long>(bytes.size())), ec);
    return ec ? 0 : atp.download_limit;
}

} // namespace

TEST(EngineCrash, KilledMidDownloadTheRestartKeepsMostProgressAndEndsWithTheRightData)
{
    // Forked before this process has any session, so the child starts clean.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[1]);
        RunLeech(pipeFds[0]);
    }
    ::close(pipeFds[0]);
    struct Reaper
    {
        pid_t pid;
        ~Reaper()
        {
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    } reaper{child};

    LoopbackTracker tracker;
    const std::string seedSave = MakeDir("seed");
    const std::string content = seedSave + "/payload.bin";
    WriteFile(content, kSize, 77);
    const std::string torrent = Root() + "/payload.torrent";
    ASSERT_TRUE(MakeTorrentFile(content, torrent, tracker.AnnounceUrl(), kPieceKB));
    UseDataFolder(Root() + "/seeddata");
    int32_t seed = StartSession();
    ASSERT_NE(seed, 0);
    const std::string hash = AddFile(seed, torrent, seedSave);
    ASSERT_TRUE(WaitUntil([&] { return Status(seed, hash).state == 5; }));

    const std::string leechSave = MakeDir("leech");
    const std::string leechData = Root() + "/leechdata";
    const std::string leechFolder = leechData + "/Brambleworth/torrents/";
    const std::string go = torrent + " " + leechSave + " " + leechData + "\n";
    ASSERT_EQ(::write(pipeFds[1], go.data(), go.size()), static_cast<ssize_t>(go.size()));
    ::close(pipeFds[1]);

    double saved = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            // The first save may come before the child set its limit (the
            // download starts at once); wait for one that carries it.
            const std::string file = leechFolder + hash + ".fastresume";
            saved = SavedFraction(file);
            return saved >= 0.25 && SavedDownloadLimit(file) == kLeechRate;
        },
        150000))
        << "no resume data with progress was saved while downloading";
    ASSERT_LT(saved, 1.0) << "finished before the kill";
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    reaper.pid = 0;

    UseDataFolder(leechData);
    int32_t leech = StartSession();
    ASSERT_NE(leech, 0);
    // As at program start: the kept ".torrent" with the default save path.
    ASSERT_EQ(AddFile(leech, leechFolder + hash + ".torrent", MakeDir("default-save"), 1), hash);
    EXPECT_EQ(Status(leech, hash).download_limit, kLeechRate) << "the saved limit comes back too";
    SetDownloadLimit(leech, hash.c_str(), -1);
    ASSERT_TRUE(WaitUntil([&] { return Status(leech, hash).state == 5; }, 120000)) << "not finished";
    EXPECT_EQ(ReadFile(leechSave + "/payload.bin"), ReadFile(content));
    const TTorrentStatusRec st = Status(leech, hash);
    const auto missing = static_cast<std::int64_t>(static_cast<double>(kSize) * (1.0 - saved));
    EXPECT_LE(st.total_payload_download, missing + kSize / 8)
        << "saved " << saved << " of the torrent, yet the restart fetched " << st.total_payload_download;
    DeleteSession(leech, 5, 1);
    DeleteSession(seed, 5, 1);
}
