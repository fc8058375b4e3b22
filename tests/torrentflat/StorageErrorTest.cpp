// A download into a folder that runs out of space: the error and its reason show in
// the torrent's status, and once space is freed "Resume", "Clear Error" or a restart
// finishes it at once. The small folder is a real tmpfs of its own, mounted in a
// private mount namespace of this test process (root only; skipped elsewhere).
#include "EngineFixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace enginetest;

namespace {

// A tmpfs of sizeKB at path, seen by this process only. Empty on success, else why not.
std::string MountSmallFolder(const std::string &path, int sizeKB)
{
    static bool isolated = false;
    if (!isolated) {
        if (::geteuid() != 0) return "needs root";
        // The namespace belongs to this thread and every thread it starts, the engine's included.
        if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("private mounts: ") + std::strerror(errno);
        isolated = true;
    }
    const std::string options = "size=" + std::to_string(sizeKB) + "k";
    if (::mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) != 0)
        return std::string("mount: ") + std::strerror(errno);
    return {};
}

enum class Recovery
{
    Resume,
    ClearError,
    Restart
};

} // namespace

TEST(EngineStorageError, FullDiskShowsItsReasonAndFinishesOnceSpaceIsFreed)
{
    LoopbackTracker tracker;
    const std::string seedSave = MakeDir("seed");
    const std::string content = seedSave + "/payload.bin";
    const std::int64_t size = 4 * 1024 * 1024 + 321;
    WriteFile(content, size, 21);
    const std::string torrent = Root() + "/payload.torrent";
    ASSERT_TRUE(MakeTorrentFile(content, torrent, tracker.AnnounceUrl()));
    UseDataFolder(Root() + "/seeddata");
    int32_t seed = StartSession();
    ASSERT_NE(seed, 0);
    const std::string hash = AddFile(seed, torrent, seedSave);
    ASSERT_TRUE(WaitUntil([&] { return Status(seed, hash).state == 5; }));

    struct Case
    {
        const char *name;
        Recovery recovery;
    };
    for (const Case &c : {Case{"resume", Recovery::Resume}, Case{"clear", Recovery::ClearError},
                          Case{"restart", Recovery::Restart}}) {
        const std::string small = MakeDir(std::string(c.name) + "-small");
        const std::string why = MountSmallFolder(small, 6 * 1024);
        if (!why.empty()) GTEST_SKIP() << "no small folder of its own here: " << why;
        // What is left is about half the download.
        const std::string filler = small + "/filler.bin";
        WriteFile(filler, 4 * 1024 * 1024, 1);
        const std::string save = small + "/downloads";
        const std::string folder = UseDataFolder(Root() + "/" + c.name + "-leechdata");
        int32_t leech = StartSession();
        ASSERT_NE(leech, 0);
        ASSERT_EQ(AddFile(leech, torrent, save), hash);

        ASSERT_TRUE(WaitUntil(
            [&] {
                return std::string(Status(leech, hash).error).find(std::strerror(ENOSPC)) !=
                       std::string::npos;
            },
            60000))
            << c.name << ": no reason shown; error '" << Status(leech, hash).error << "'";
        EXPECT_NE(std::string(Status(leech, hash).error).find("payload.bin"), std::string::npos) << c.name;
        EXPECT_LT(Status(leech, hash).progress, 1.0f);
        // Writes already under way fail too; the user acts after they are in.
        WaitUntil([] { return false; }, 1000);

        ASSERT_EQ(::unlink(filler.c_str()), 0);
        switch (c.recovery) {
        case Recovery::Resume:
            EXPECT_EQ(ResumeTorrent(leech, hash.c_str()), 1);
            break;
        case Recovery::ClearError:
            EXPECT_EQ(ClearError(leech, hash.c_str()), 1);
            break;
        case Recovery::Restart:
            ASSERT_EQ(DeleteSession(leech, 10, 1), 1);
            UseDataFolder(Root() + "/" + c.name + "-leechdata");
            leech = StartSession();
            ASSERT_NE(leech, 0);
            ASSERT_EQ(AddFile(leech, folder + hash + ".torrent", Root() + "/default-save", 1), hash);
            break;
        }
        EXPECT_TRUE(WaitUntil([&] { return Status(leech, hash).state == 5; }, 60000))
            << c.name << ": not finished; error '" << Status(leech, hash).error << "'";
        EXPECT_STREQ(Status(leech, hash).error, "") << c.name;
        EXPECT_EQ(ReadFile(save + "/payload.bin"), ReadFile(content)) << c.name;
        DeleteSession(leech, 5, 1);
        ::umount2(small.c_str(), MNT_DETACH);
    }
    DeleteSession(seed, 5, 1);
}
