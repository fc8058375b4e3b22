// Torrents across session lifetimes: resume data, removal, pausing, and the network rule.
#include "EngineFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace enginetest;

namespace {

bool Exists(const std::string &path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0;
}

// A session seeding a single-file torrent whose data lies in save.
struct Seeded
{
    std::string save, data, torrent, folder, hash;
    int32_t session = 0;

    void Start(const std::string &name)
    {
        save = MakeDir(name);
        data = save + "/payload.bin";
        WriteFile(data, 2 * 1024 * 1024 + 17, 7);
        torrent = Root() + "/" + name + ".torrent";
        ASSERT_TRUE(MakeTorrentFile(data, torrent, "http://127.0.0.1:1/announce"));
        folder = UseDataFolder(Root() + "/" + name + "-appdata");
        session = StartSession();
        ASSERT_NE(session, 0);
        hash = AddFile(session, torrent, save);
        ASSERT_EQ(hash.size(), 40u);
        ASSERT_TRUE(WaitUntil([&] { return Status(session, hash).state == 5; }));
    }
    ~Seeded()
    {
        if (session) DeleteSession(session, 5, 1);
    }
};

} // namespace

TEST(EngineLifecycle, ReaddResumesFromFastresumeInItsSavedFolderWithoutRecheck)
{
    Seeded s;
    ASSERT_NO_FATAL_FAILURE(s.Start("first"));
    ASSERT_EQ(DeleteSession(s.session, 10, 0), 1);
    s.session = 0;
    ASSERT_TRUE(Exists(s.folder + s.hash + ".torrent"));
    ASSERT_TRUE(Exists(s.folder + s.hash + ".fastresume"));

    // Change one byte in place: a recheck would find the piece bad, resume data trusts it.
    {
        std::fstream f(s.data, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(1000);
        f.put('\x5A');
    }
    int32_t again = StartSession();
    ASSERT_NE(again, 0);
    const std::string elsewhere = MakeDir("default-save-path");
    // As at program start: the kept ".torrent" with the current default save path.
    std::string hash = AddFile(again, s.folder + s.hash + ".torrent", elsewhere, 1);
    ASSERT_EQ(hash, s.hash);
    ASSERT_TRUE(WaitUntil([&] {
        TTorrentStatusRec st = Status(again, hash);
        return st.state == 5 || st.state == 4 || !std::string(st.error).empty();
    }));
    TTorrentStatusRec st = Status(again, hash);
    EXPECT_STREQ(st.error, "");
    EXPECT_FLOAT_EQ(st.progress, 1.0f) << "rechecked or looked in the wrong folder";
    EXPECT_EQ(st.paused, 0) << "the saved flags win over the caller's paused default";
    EXPECT_FALSE(Exists(elsewhere + "/payload.bin"));
    DeleteSession(again, 5, 1);
}

std::string SavePathOf(int32_t session, const std::string &hash)
{
    char path[LTF_SAVE_PATH_BUFFER_SIZE] = {};
    const int32_t n = GetTorrentSavePath(session, hash.c_str(), path, sizeof path - 1);
    EXPECT_EQ(n, int32_t(std::string(path).size()));
    return path;
}

TEST(EngineLifecycle, SavePathIsTheTorrentsOwnAndFollowsAFinishedMove)
{
    Seeded s;
    ASSERT_NO_FATAL_FAILURE(s.Start("own-folder"));
    EXPECT_EQ(SavePathOf(s.session, s.hash), s.save);

    const std::string target = MakeDir("moved-here");
    ASSERT_EQ(MoveTorrentStorage(s.session, s.hash.c_str(), target.data(), int32_t(target.size())), 1);
    ASSERT_TRUE(WaitUntil([&] { return Exists(target + "/payload.bin"); }));
    EXPECT_TRUE(WaitUntil([&] { return SavePathOf(s.session, s.hash) == target; }));
    EXPECT_TRUE(WaitUntil([&] { return !Exists(s.data); }));

    // A path that does not fit is not cut to one that names another folder.
    char small[8] = {};
    EXPECT_EQ(GetTorrentSavePath(s.session, s.hash.c_str(), small, sizeof small - 1), 0);
    EXPECT_STREQ(small, "");
}

// The hashes the engine reports changed, taken until none is left.
std::vector<std::string> TakeChanged(int32_t session)
{
    std::vector<std::string> out;
    char buffer[LTF_CHANGED_BUFFER_SIZE] = {};
    for (;;) {
        const int32_t n = GetChangedTorrents(session, buffer, sizeof buffer - 1);
        EXPECT_GE(n, 0);
        if (n <= 0) break;
        EXPECT_EQ(std::string(buffer).size(), std::size_t(40 * n));
        for (int32_t i = 0; i < n; ++i)
            out.emplace_back(buffer + 40 * i, 40);
    }
    return out;
}

TEST(EngineLifecycle, ATorrentIsReportedChangedOnceForEachChangeAndNeverWhileIdle)
{
    Seeded s;
    ASSERT_NO_FATAL_FAILURE(s.Start("changes"));
    // Added and started seeding: reported, once however often it changed.
    std::vector<std::string> changed = TakeChanged(s.session);
    EXPECT_EQ(std::count(changed.begin(), changed.end(), s.hash), 1);

    // A paused torrent stays as it is: after its pause is reported, nothing more.
    ASSERT_EQ(PauseTorrent(s.session, s.hash.c_str()), 1);
    ASSERT_TRUE(WaitUntil([&] { return Status(s.session, s.hash).paused == 1; }));
    EXPECT_TRUE(WaitUntil([&] {
        changed = TakeChanged(s.session);
        return std::count(changed.begin(), changed.end(), s.hash) == 1;
    }));
    // It goes quiet: three of the engine's refreshes in a row bring nothing.
    int quiet = 0;
    EXPECT_TRUE(WaitUntil([&] {
        ::usleep(500 * 1000);
        quiet = TakeChanged(s.session).empty() ? quiet + 1 : 0;
        return quiet >= 3;
    }));

    // A limit set is news too; an unknown session is refused.
    ASSERT_NE(SetUploadLimit(s.session, s.hash.c_str(), 4096), 0);
    changed = TakeChanged(s.session);
    EXPECT_EQ(std::count(changed.begin(), changed.end(), s.hash), 1);
    char buffer[64] = {};
    EXPECT_EQ(GetChangedTorrents(s.session + 1000, buffer, sizeof buffer - 1), -1);
    EXPECT_EQ(GetChangedTorrents(s.session, nullptr, 0), -1);
    // A buffer for one hash hands them out one at a time.
    EXPECT_EQ(GetChangedTorrents(s.session, buffer, sizeof buffer - 1), 0);
}

TEST(EngineLifecycle, RemoveWithOptionOneDeletesDataAndOptionZeroKeepsIt)
{
    struct Case
    {
        int option;
        bool dataKept;
    };
    for (Case c : {Case{0, true}, Case{1, false}}) {
        Seeded s;
        ASSERT_NO_FATAL_FAILURE(s.Start("remove" + std::to_string(c.option)));
        ASSERT_TRUE(WaitUntil([&] { return Exists(s.folder + s.hash + ".fastresume"); }));
        ASSERT_EQ(RemoveTorrent(s.session, s.hash.c_str(), c.option), 1);
        EXPECT_TRUE(WaitUntil([&] { return Exists(s.data) == c.dataKept; }, 5000)) << "option " << c.option;
        EXPECT_FALSE(Exists(s.folder + s.hash + ".torrent"));
        EXPECT_FALSE(Exists(s.folder + s.hash + ".fastresume"));
        TTorrentStatusRec st{};
        EXPECT_EQ(GetTorrentStatus(s.session, s.hash.c_str(), &st), 0);
        EXPECT_EQ(RemoveTorrent(s.session, s.hash.c_str(), c.option), 0) << "already gone";
    }
}

TEST(EngineLifecycle, PausedTorrentStaysStoppedAndResumes)
{
    Seeded s;
    ASSERT_NO_FATAL_FAILURE(s.Start("pause"));
    ASSERT_EQ(PauseTorrent(s.session, s.hash.c_str()), 1);
    TTorrentStatusRec st = Status(s.session, s.hash);
    EXPECT_EQ(st.paused, 1);
    EXPECT_EQ(st.auto_managed, 0) << "the queue would start an auto-managed torrent again";
    // Longer than the queue's start-up check: still stopped.
    WaitUntil([] { return false; }, 1500);
    EXPECT_EQ(Status(s.session, s.hash).paused, 1);
    ASSERT_EQ(ResumeTorrent(s.session, s.hash.c_str()), 1);
    EXPECT_TRUE(WaitUntil([&] { return Status(s.session, s.hash).paused == 0; }));
    ASSERT_EQ(AutoManagedTorrent(s.session, s.hash.c_str(), 1), 1);
    EXPECT_EQ(Status(s.session, s.hash).auto_managed, 1);
    ASSERT_EQ(SetSequential(s.session, s.hash.c_str(), 1), 1);
    EXPECT_EQ(Status(s.session, s.hash).is_sequential_download, 1);
}

TEST(EngineLifecycle, LoopbackRuleKeepsEverySocketOn127001)
{
    Seeded s; // its session asked for UPnP, NAT-PMP, LSD and DHT
    ASSERT_NO_FATAL_FAILURE(s.Start("netrule"));
    std::vector<std::string> sockets = OwnSocketAddresses();
    ASSERT_FALSE(sockets.empty());
    for (const std::string &sock : sockets) {
        // 127.0.0.1 is 0100007F in /proc's byte order; IPv6 sockets must not exist at all.
        EXPECT_TRUE(sock.rfind("tcp 0100007F:", 0) == 0 || sock.rfind("udp 0100007F:", 0) == 0) << sock;
    }
}

// Health counts the full copies around: a torrent that never met a peer and
// holds nothing has none, and a seed has its own.
TEST(EngineLifecycle, ATorrentThatNeverMetAPeerHasNoCopies)
{
    Seeded s;
    ASSERT_NO_FATAL_FAILURE(s.Start("health"));
    EXPECT_GE(Status(s.session, s.hash).distributed_copies, 1.0f) << "a seed holds a copy itself";

    const std::string content = MakeDir("health-source") + "/absent.bin";
    WriteFile(content, 1024 * 1024 + 5, 11);
    const std::string torrent = Root() + "/health-absent.torrent";
    ASSERT_TRUE(MakeTorrentFile(content, torrent, "http://127.0.0.1:1/announce"));
    const std::string hash = AddFile(s.session, torrent, MakeDir("health-empty"));
    ASSERT_EQ(hash.size(), 40u);
    ASSERT_TRUE(WaitUntil([&] { return Status(s.session, hash).state == 3; })) << "not downloading";
    // Past the first refreshes: still nothing seen.
    WaitUntil([] { return false; }, 1500);
    const TTorrentStatusRec st = Status(s.session, hash);
    EXPECT_EQ(st.num_peers, 0);
    EXPECT_FLOAT_EQ(st.distributed_copies, 0.0f);
}

// A download that gets nothing is not written again every few seconds: its
// counters tick, but a crash would lose none of its data. The periodic save
// of every changed torrent still keeps it.
TEST(EngineLifecycle, ADownloadThatGetsNothingKeepsItsResumeFileBetweenThePeriodicSaves)
{
    const std::string content = MakeDir("idle-source") + "/absent.bin";
    WriteFile(content, 1024 * 1024 + 5, 12);
    const std::string torrent = Root() + "/idle-absent.torrent";
    ASSERT_TRUE(MakeTorrentFile(content, torrent, "http://127.0.0.1:1/announce"));
    const std::string folder = UseDataFolder(Root() + "/idle-appdata");
    const int32_t session = StartSession();
    ASSERT_NE(session, 0);
    const std::string hash = AddFile(session, torrent, MakeDir("idle-empty"));
    ASSERT_EQ(hash.size(), 40u);
    ASSERT_TRUE(WaitUntil([&] { return Status(session, hash).state == 3; })) << "not downloading";
    const std::string resume = folder + hash + ".fastresume";
    ASSERT_TRUE(WaitUntil([&] { return Exists(resume); }, 12000)) << "its resume data was never written";
    struct stat first
    {
    };
    ASSERT_EQ(::stat(resume.c_str(), &first), 0);
    // Two of the downloading torrents' save rounds, well before the periodic one.
    WaitUntil([] { return false; }, 11000);
    struct stat later
    {
    };
    ASSERT_EQ(::stat(resume.c_str(), &later), 0);
    EXPECT_EQ(later.st_mtim.tv_sec, first.st_mtim.tv_sec);
    EXPECT_EQ(later.st_mtim.tv_nsec, first.st_mtim.tv_nsec);
    EXPECT_EQ(later.st_ino, first.st_ino) << "written again";
    DeleteSession(session, 5, 1);
}
