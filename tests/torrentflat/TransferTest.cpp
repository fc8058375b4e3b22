// Two real sessions on 127.0.0.1: a torrent made here is seeded by one and downloaded
// whole by the other, and every query reads the transfer back through its record.
#include "EngineFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

using namespace enginetest;

namespace {

const char *const kNames[] = {"a,b.bin", "with blank.txt", "quote\"d.dat"};
const std::int64_t kSizes[] = {3 * 1024 * 1024 + 123, 1024 * 1024, 70000};

struct Swarm
{
    LoopbackTracker tracker;
    std::string content, torrent, seedSave, leechSave, leechFolder, hash;
    int32_t seed = 0, leech = 0;

    // A folder torrent with awkward names; the seed serves it in place.
    void Start()
    {
        seedSave = MakeDir("seed");
        content = MakeDir("seed/Content");
        for (int i = 0; i < 3; ++i)
            WriteFile(content + "/" + kNames[i], kSizes[i], 100 + i);
        torrent = Root() + "/made.torrent";
        ASSERT_TRUE(MakeTorrentFile(content, torrent, tracker.AnnounceUrl()));
        seed = StartSeeding(Root() + "/seeddata", torrent, seedSave, tracker, hash);
        ASSERT_NE(seed, 0) << "seed never seeded";
        leechFolder = UseDataFolder(Root() + "/leechdata");
        leech = StartSession();
        ASSERT_NE(leech, 0);
        leechSave = MakeDir("leech");
    }
    ~Swarm()
    {
        if (leech) DeleteSession(leech, 5, 1);
        if (seed) DeleteSession(seed, 5, 1);
    }
};

bool SameContent(const std::string &a, const std::string &b)
{
    return ReadFile(a) == ReadFile(b);
}

} // namespace

TEST(EngineTransfer, LeechDownloadsWholeTorrentAndEveryQueryReadsItBack)
{
    Swarm swarm;
    ASSERT_NO_FATAL_FAILURE(swarm.Start());
    ASSERT_EQ(SetAlertMaskCategory(swarm.leech, 0x25D), 1);
    ASSERT_EQ(swarm.hash, AddFile(swarm.leech, swarm.torrent, swarm.leechSave));
    // Slow the leech down so the peers can be looked at mid-transfer.
    EXPECT_EQ(SetDownloadLimit(swarm.leech, swarm.hash.c_str(), 1024 * 1024), 1024 * 1024);

    auto peers = std::make_unique<TPeerInfoList>();
    // On loopback both sides may connect to each other at once; a second
    // connection still in its handshake is not a seed yet, so look at every peer.
    int seedIndex = -1;
    ASSERT_TRUE(WaitUntil(
        [&] {
            if (GetPeerInfoData(swarm.leech, swarm.hash.c_str(), peers.get()) != 1) return false;
            for (int i = 0; i < peers->count && i < LTF_MAX_PEER_INFO; ++i)
                if (peers->peers[i].flags & LTF_PEER_SEED) {
                    seedIndex = i;
                    return true;
                }
            return false;
        },
        60000))
        << "no connected seed";
    const TPeerInfoRec &p = peers->peers[seedIndex];
    EXPECT_EQ(std::string(p.ip, ::strnlen(p.ip, sizeof p.ip)).rfind("127.0.0.1:", 0), 0u);
    EXPECT_EQ(::strnlen(p.pid, sizeof p.pid), 40u);
    EXPECT_EQ(p.flags & ~0x303EFF, 0) << "untranslated peer bits";
    EXPECT_TRUE(p.read_state == 0 || p.read_state == 1 || p.read_state == 3);
    EXPECT_TRUE(p.source & LTF_SOURCE_TRACKER);

    TTorrentStatusRec st = Status(swarm.leech, swarm.hash);
    EXPECT_EQ(std::string(st.name), "Content");
    EXPECT_EQ(st.size, kSizes[0] + kSizes[1] + kSizes[2]);
    EXPECT_EQ(st.download_limit, 1024 * 1024);
    EXPECT_EQ(st.paused, 0);
    EXPECT_EQ(st.auto_managed, 1);

    auto pieces = std::make_unique<TPiecesRec>();
    EXPECT_EQ(GetTorrentPieces(swarm.leech, swarm.hash.c_str(), pieces.get(), 5000), LTF_PIECES_COLUMNS);
    for (int32_t colour : pieces->colours)
        ASSERT_TRUE(colour == LTF_COLOUR_BACKGROUND || colour == LTF_COLOUR_HAVE ||
                    colour == LTF_COLOUR_PARTIAL);
    EXPECT_GE(pieces->progress, 0.0f);
    EXPECT_LE(pieces->progress, 1.0f);

    EXPECT_EQ(SetDownloadLimit(swarm.leech, swarm.hash.c_str(), -1), -1);
    ASSERT_TRUE(WaitUntil([&] { return Status(swarm.leech, swarm.hash).state == 5; }, 30000))
        << "not finished";
    for (const char *name : kNames)
        EXPECT_TRUE(SameContent(swarm.content + "/" + name, swarm.leechSave + "/Content/" + name)) << name;

    st = Status(swarm.leech, swarm.hash);
    EXPECT_FLOAT_EQ(st.progress, 1.0f);
    EXPECT_EQ(st.total_wanted_done, st.size);
    EXPECT_GE(st.distributed_copies, 1.0f) << "a seed holds a full copy itself";

    std::vector<char> text(LTF_FILES_BUFFER_SIZE, 0);
    int32_t lines = GetTorrentFiles(swarm.leech, swarm.hash.c_str(), text.data(), LTF_FILES_BUFFER_SIZE - 1);
    ASSERT_EQ(lines, 3);
    std::vector<std::string> fileLines = Lines(text.data());
    ASSERT_EQ(fileLines.size(), 3u);
    // Files come in index order (sorted by name when made): "a,b.bin", "quote\"d.dat", "with blank.txt".
    const int order[] = {0, 2, 1};
    for (int i = 0; i < 3; ++i) {
        std::vector<std::string> items = CommaItems(fileLines[static_cast<std::size_t>(i)]);
        ASSERT_EQ(items.size(), 6u) << fileLines[static_cast<std::size_t>(i)];
        EXPECT_EQ(items[0], std::string("Content/") + kNames[order[i]]);
        EXPECT_EQ(items[2], std::to_string(kSizes[order[i]]));
        EXPECT_EQ(items[3], items[2]) << "progress of a finished file is its size";
        EXPECT_LE(std::stoi(items[4]), std::stoi(items[5]));
    }

    std::vector<char> info(LTF_INFO_BUFFER_SIZE, 0);
    EXPECT_GT(GetTorrentInfo(swarm.leech, swarm.hash.c_str(), info.data(), LTF_INFO_BUFFER_SIZE - 1), 0);
    EXPECT_NE(std::string(info.data()).find("Name: Content"), std::string::npos);

    TSessionStatusRec ss{};
    uint16_t down[64] = {}, up[64] = {};
    ASSERT_EQ(GetSessionStatus(swarm.leech, &ss, down, 127, up, 127), 1);
    EXPECT_GE(ss.total_payload_downloaded, st.size);
    EXPECT_EQ(down[0], 'D');
    EXPECT_EQ(up[0], 'U');

    // Alerts: one comma-text item per alert, so items with blanks must be quoted.
    std::vector<char> alerts(LTF_ALERTS_BUFFER_SIZE, 0);
    int32_t count = 0;
    ASSERT_TRUE(WaitUntil([&] {
        std::fill(alerts.begin(), alerts.end(), 0);
        count = PopSessionAlerts(swarm.leech, alerts.data(), LTF_ALERTS_BUFFER_SIZE - 1);
        return count > 0;
    }));
    std::vector<std::string> items = CommaItems(alerts.data());
    EXPECT_EQ(static_cast<int32_t>(items.size()), count) << alerts.data();
    bool anyBlank = false;
    for (const std::string &item : items)
        anyBlank = anyBlank || item.find(' ') != std::string::npos;
    EXPECT_TRUE(anyBlank);
}

namespace {
// Downloads the swarm's torrent whole, closes the session (at once after the
// end, or once the running count has settled) and starts it again: the count
// kept for the next start holds every byte.
void ExpectWholeCountAfterRestart(bool settle)
{
    Swarm swarm;
    ASSERT_NO_FATAL_FAILURE(swarm.Start());
    ASSERT_EQ(swarm.hash, AddFile(swarm.leech, swarm.torrent, swarm.leechSave));
    ASSERT_TRUE(WaitUntil([&] { return Status(swarm.leech, swarm.hash).state == 5; }, 60000))
        << "not finished";
    const std::int64_t size = Status(swarm.leech, swarm.hash).size;
    if (settle)
        ASSERT_TRUE(
            WaitUntil([&] { return Status(swarm.leech, swarm.hash).all_time_download >= size; }, 20000));
    ASSERT_EQ(DeleteSession(swarm.leech, 10, 0), 1);
    swarm.leech = StartSession();
    ASSERT_NE(swarm.leech, 0);
    ASSERT_EQ(swarm.hash, AddFile(swarm.leech, swarm.leechFolder + swarm.hash + ".torrent", swarm.leechSave));
    ASSERT_TRUE(WaitUntil([&] { return Status(swarm.leech, swarm.hash).state == 5; }, 30000));
    EXPECT_GE(Status(swarm.leech, swarm.hash).all_time_download, size);
}
} // namespace

// libtorrent counts a second's transfer into its all-time counts only at the
// next second's tick: a session closed before that tick keeps them whole too.
TEST(EngineTransfer, AWholeDownloadClosedAtOnceCountsItsWholeSizeAfterARestart)
{
    ExpectWholeCountAfterRestart(false);
}

// Nothing about the torrent changes after its end: the count written at the
// end must already be whole.
TEST(EngineTransfer, AWholeDownloadCountsItsWholeSizeAfterARestart)
{
    ExpectWholeCountAfterRestart(true);
}

TEST(EngineTransfer, SessionDownloadRateLimitBites)
{
    Swarm swarm;
    ASSERT_NO_FATAL_FAILURE(swarm.Start());
    const int32_t limit = 200 * 1024;
    ASSERT_EQ(SetDownloadRateLimit(swarm.leech, limit), limit);
    ASSERT_EQ(swarm.hash, AddFile(swarm.leech, swarm.torrent, swarm.leechSave));
    ASSERT_TRUE(WaitUntil([&] { return Status(swarm.leech, swarm.hash).total_wanted_done > 100 * 1024; }));
    // Measured after the start-up burst.
    const double rate = MeasuredDownloadRate(swarm.leech, swarm.hash);
    // Unlimited, loopback moves hundreds of MB/s: staying near the cap shows the
    // limit bites. The bounds are wide because a loaded machine skews the moments
    // the status is sampled at, and the limiter may burst.
    EXPECT_LE(rate, limit * 2.0) << "measured " << rate << " B/s";
    EXPECT_GE(rate, limit * 0.25) << "measured " << rate << " B/s";
    EXPECT_EQ(SetDownloadRateLimit(swarm.leech, -1), -1);
}

TEST(EngineTransfer, MagnetLinkFetchesMetadataAndWritesItsTorrentFile)
{
    Swarm swarm;
    ASSERT_NO_FATAL_FAILURE(swarm.Start());
    char link[LTF_MAGNET_BUFFER_SIZE] = {};
    ASSERT_GT(MakeMagnetLink(swarm.torrent.c_str(), static_cast<int32_t>(swarm.torrent.size()), link,
                             LTF_MAGNET_BUFFER_SIZE - 1),
              0);
    ASSERT_NE(std::string(link).find("xt=urn:btih:" + swarm.hash), std::string::npos) << link;
    TAddTorrentParamsRec params = AddParams(swarm.leechSave);
    char hash[LTF_HASH_BUFFER_SIZE] = {};
    ASSERT_EQ(AddMagnetLink(swarm.leech, &params, swarm.leechSave.c_str(),
                            static_cast<int32_t>(swarm.leechSave.size()), link,
                            static_cast<int32_t>(std::strlen(link)), hash),
              1);
    EXPECT_EQ(std::string(hash), swarm.hash);
    std::string written = swarm.leechFolder + swarm.hash + ".torrent";
    ASSERT_TRUE(WaitUntil([&] { return !ReadFile(written).empty(); })) << "no .torrent from metadata";
    // The written file is a torrent of the same content.
    char again[LTF_MAGNET_BUFFER_SIZE] = {};
    EXPECT_GT(MakeMagnetLink(written.c_str(), static_cast<int32_t>(written.size()), again, sizeof again - 1),
              0);
    EXPECT_NE(std::string(again).find(swarm.hash), std::string::npos);
    ASSERT_TRUE(WaitUntil([&] { return Status(swarm.leech, swarm.hash).state == 5; }, 30000));
}

// Files are renamed, moved and skipped while blocks are being written; every block still
// lands in the file under its name of the moment, and a check afterwards finds it all.
TEST(EngineTransfer, RenameMoveAndSkipMidDownloadEndWithTheRightDataInTheRightPlaces)
{
    Swarm swarm;
    ASSERT_NO_FATAL_FAILURE(swarm.Start());
    ASSERT_EQ(swarm.hash, AddFile(swarm.leech, swarm.torrent, swarm.leechSave));
    const char *h = swarm.hash.c_str();
    EXPECT_EQ(SetDownloadLimit(swarm.leech, h, 128 * 1024), 128 * 1024);
    // Files in index order: "a,b.bin", "quote\"d.dat", "with blank.txt"; the last is skipped.
    ASSERT_EQ(SetFilePriority(swarm.leech, h, 2, 0), 1);
    ASSERT_TRUE(WaitUntil([&] { return Status(swarm.leech, swarm.hash).progress > 0.15f; }, 30000));

    const std::string renamed = "Content/renamed a,b.bin";
    ASSERT_EQ(RenameTorrentFile(swarm.leech, h, 0, renamed.c_str(), int32_t(renamed.size())), 1);
    ASSERT_TRUE(WaitUntil([&] { return !ReadFile(swarm.leechSave + "/" + renamed).empty(); }));
    const std::string moved = MakeDir("moved");
    ASSERT_EQ(MoveTorrentStorage(swarm.leech, h, moved.c_str(), int32_t(moved.size())), 1);
    ASSERT_TRUE(WaitUntil([&] {
        char path[LTF_SAVE_PATH_BUFFER_SIZE] = {};
        GetTorrentSavePath(swarm.leech, h, path, sizeof path - 1);
        return std::string(path) == moved && ReadFile(swarm.leechSave + "/" + renamed).empty();
    }));
    ASSERT_EQ(SetFilePriority(swarm.leech, h, 2, 4), 1);
    EXPECT_EQ(SetDownloadLimit(swarm.leech, h, -1), -1);
    ASSERT_TRUE(WaitUntil([&] { return Status(swarm.leech, swarm.hash).state == 5; }, 60000))
        << "not finished; error '" << Status(swarm.leech, swarm.hash).error << "'";

    EXPECT_TRUE(SameContent(swarm.content + "/" + kNames[0], moved + "/" + renamed));
    for (const char *name : {kNames[1], kNames[2]})
        EXPECT_TRUE(SameContent(swarm.content + "/" + name, moved + "/Content/" + name)) << name;
    // Nothing was written under the old name or in the old folder after they changed.
    EXPECT_TRUE(ReadFile(moved + "/Content/" + kNames[0]).empty());
    EXPECT_TRUE(ReadFile(swarm.leechSave + "/Content/" + kNames[0]).empty());
    EXPECT_TRUE(ReadFile(swarm.leechSave + "/" + renamed).empty());

    ASSERT_EQ(RecheckTorrent(swarm.leech, h), 1);
    // The check may be over before the status is refreshed; what counts is how it ends.
    WaitUntil([&] { return Status(swarm.leech, swarm.hash).state != 5; }, 3000);
    ASSERT_TRUE(WaitUntil([&] { return Status(swarm.leech, swarm.hash).state == 5; }, 30000))
        << "the check did not end seeding; error '" << Status(swarm.leech, swarm.hash).error << "'";
    EXPECT_FLOAT_EQ(Status(swarm.leech, swarm.hash).progress, 1.0f);
    EXPECT_STREQ(Status(swarm.leech, swarm.hash).error, "");
}

// An idle torrent's disk storage is let go after its check and made again by the next
// job: each change below must reach the files the torrent has by then.
TEST(EngineTransfer, SeedRenamedPausedAndMovedWhileIdleServesTheRightDataAndDeletesItsFilesOnRemoval)
{
    Swarm swarm;
    ASSERT_NO_FATAL_FAILURE(swarm.Start());
    const char *h = swarm.hash.c_str();
    const std::vector<char> first = ReadFile(swarm.content + "/" + kNames[0]);
    ASSERT_FALSE(first.empty());

    // Out of the torrent's folder, so no move or removal of that folder takes it along.
    const std::string renamed = "Elsewhere/renamed a,b.bin";
    ASSERT_EQ(RenameTorrentFile(swarm.seed, h, 0, renamed.c_str(), int32_t(renamed.size())), 1);
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(swarm.seedSave + "/" + renamed) == first; }));
    ASSERT_EQ(PauseTorrent(swarm.seed, h), 1);
    ASSERT_TRUE(WaitUntil([&] { return Status(swarm.seed, swarm.hash).paused == 1; }));
    const std::string moved = MakeDir("seedmoved");
    ASSERT_EQ(MoveTorrentStorage(swarm.seed, h, moved.c_str(), int32_t(moved.size())), 1);
    ASSERT_TRUE(WaitUntil([&] {
        char path[LTF_SAVE_PATH_BUFFER_SIZE] = {};
        GetTorrentSavePath(swarm.seed, h, path, sizeof path - 1);
        return std::string(path) == moved && ReadFile(moved + "/" + renamed) == first;
    }));
    ASSERT_EQ(ResumeTorrent(swarm.seed, h), 1);
    ASSERT_TRUE(WaitUntil([&] { return Status(swarm.seed, swarm.hash).state == 5; }));

    ASSERT_EQ(swarm.hash, AddFile(swarm.leech, swarm.torrent, swarm.leechSave));
    ASSERT_TRUE(WaitUntil([&] { return Status(swarm.leech, swarm.hash).state == 5; }, 60000))
        << "not finished; error '" << Status(swarm.leech, swarm.hash).error << "'";
    EXPECT_EQ(ReadFile(swarm.leechSave + "/Content/" + kNames[0]), first);
    for (const char *name : {kNames[1], kNames[2]})
        EXPECT_TRUE(SameContent(moved + "/Content/" + name, swarm.leechSave + "/Content/" + name)) << name;

    ASSERT_EQ(RemoveTorrent(swarm.seed, h, 1), 1);
    EXPECT_TRUE(WaitUntil([&] {
        return ReadFile(moved + "/" + renamed).empty() && ReadFile(moved + "/Content/" + kNames[1]).empty() &&
               ReadFile(moved + "/Content/" + kNames[2]).empty();
    }));
    EXPECT_FALSE(ReadFile(swarm.leechSave + "/Content/" + kNames[1]).empty()) << "only the seed's files go";
}
