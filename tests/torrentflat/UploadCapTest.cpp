// An upload cap, a torrent's or the session's, limits the payload uploaded, not
// the messages a download needs. Two real sessions on 127.0.0.1.
#include "EngineFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

using namespace enginetest;

namespace {

// Large enough to measure a rate: at the 200 KiB/s cap below, 8192 KiB takes about 41 s.
constexpr std::int64_t kSize = 8 * 1024 * 1024;

// One seed and one leech on one tracker. StartSeed must run first, since StartLeech adds the
// `torrent` it writes and checks against the `hash` it fills in. The destructor closes only the
// sessions that started, the leech first.
struct Pair
{
    LoopbackTracker tracker;
    std::string payload, torrent, leechSave, hash;
    int32_t seed = 0, leech = 0;

    void StartSeed()
    {
        const std::string seedSave = MakeDir("seed");
        payload = seedSave + "/capped.bin";
        WriteFile(payload, kSize, 31);
        torrent = Root() + "/capped.torrent";
        ASSERT_TRUE(MakeTorrentFile(payload, torrent, tracker.AnnounceUrl()));
        seed = StartSeeding(Root() + "/seeddata", torrent, seedSave, tracker, hash);
        ASSERT_NE(seed, 0) << "seed never seeded";
    }

    // The leech joins with the given per-torrent and session upload caps (bytes
    // per second, -1 none).
    void StartLeech(int32_t uploadCap, int32_t sessionCap)
    {
        UseDataFolder(Root() + "/leechdata");
        leech = StartSession();
        ASSERT_NE(leech, 0);
        // The session cap is set before the torrent is added, so it applies from the first
        // request; with -1 the call returns -1.
        ASSERT_EQ(SetUploadRateLimit(leech, sessionCap), sessionCap);
        leechSave = MakeDir("leech");
        TAddTorrentParamsRec params = AddParams(leechSave);
        // The per-torrent cap goes in with the add parameters, so no request goes out before it
        // applies.
        params.torrent_upload_limit = uploadCap;
        char added[LTF_HASH_BUFFER_SIZE] = {};
        ASSERT_EQ(AddTorrentFile(leech, &params, leechSave.c_str(), static_cast<int32_t>(leechSave.size()),
                                 torrent.c_str(), static_cast<int32_t>(torrent.size()), added),
                  1);
        // A different hash here would mean the leech joined some other torrent than the one the
        // seed serves.
        ASSERT_EQ(hash, added);
    }

    bool LeechHasIt() const { return ReadFile(payload) == ReadFile(leechSave + "/capped.bin"); }

    ~Pair()
    {
        if (leech) DeleteSession(leech, 5, 1);
        if (seed) DeleteSession(seed, 5, 1);
    }
};

enum class Scope
{
    Torrent,
    Session
};

// Sets the torrent's or the session's upload cap; returns what the call returned.
int32_t SetCap(Scope scope, int32_t session, const std::string &hash, int32_t cap)
{
    // Both calls return the cap now in force, so callers compare the result with the cap they
    // asked for.
    return scope == Scope::Torrent ? SetUploadLimit(session, hash.c_str(), cap)
                                   : SetUploadRateLimit(session, cap);
}

// Lets gtest print a Scope by name in failure messages instead of as raw bytes.
void PrintTo(Scope scope, std::ostream *os)
{
    *os << (scope == Scope::Torrent ? "Torrent" : "Session");
}

class EngineUploadCap : public ::testing::TestWithParam<Scope>
{
};

} // namespace

TEST_P(EngineUploadCap, TinyCapOnTheDownloaderDoesNotHoldBackItsDownload)
{
    Pair pair;
    ASSERT_NO_FATAL_FAILURE(pair.StartSeed());
    // Charged with the download's requests (17 bytes each), 1 B/s would let one
    // request out every 17 s: 8 MiB in 64 KiB pieces would take hours.
    const bool perTorrent = GetParam() == Scope::Torrent;
    // Only one cap is tiny at a time: Torrent gives the torrent 1 B/s and leaves the session
    // uncapped, and Session does the reverse.
    ASSERT_NO_FATAL_FAILURE(pair.StartLeech(perTorrent ? 1 : -1, perTorrent ? -1 : 1));
    ASSERT_TRUE(WaitUntil([&] { return Status(pair.leech, pair.hash).state == 5; }, 120000))
        << "the download stalled at " << Status(pair.leech, pair.hash).progress;
    EXPECT_TRUE(pair.LeechHasIt());
    if (perTorrent) {
        EXPECT_EQ(Status(pair.leech, pair.hash).upload_limit, 1) << "the user's cap stays as set";
    }
    // Setting the same cap again still returns 1 after the download, so the tiny cap was never
    // dropped to let it finish.
    EXPECT_EQ(SetCap(GetParam(), pair.leech, pair.hash, 1), 1);
}

TEST_P(EngineUploadCap, CapOnTheUploaderLimitsThePayloadItSends)
{
    Pair pair;
    ASSERT_NO_FATAL_FAILURE(pair.StartSeed());
    const int32_t cap = 200 * 1024;
    // The cap is set on the seed before the leech joins, so the whole transfer runs under it.
    ASSERT_EQ(SetCap(GetParam(), pair.seed, pair.hash, cap), cap);
    if (GetParam() == Scope::Torrent) {
        EXPECT_EQ(Status(pair.seed, pair.hash).upload_limit, cap);
    }
    ASSERT_NO_FATAL_FAILURE(pair.StartLeech(-1, -1));
    ASSERT_TRUE(WaitUntil([&] { return Status(pair.leech, pair.hash).total_wanted_done > 100 * 1024; }));
    // The rate is measured at the leech, because the payload the seed sends is what the leech
    // receives.
    const double rate = MeasuredDownloadRate(pair.leech, pair.hash);
    // Uncapped, loopback moves hundreds of MB/s; the bounds are wide for a loaded machine.
    EXPECT_LE(rate, cap * 2.0) << "measured " << rate << " B/s";
    EXPECT_GE(rate, cap * 0.25) << "measured " << rate << " B/s";

    // Lifting the cap lets the rest of the 8 MiB finish well within the 120 s wait.
    ASSERT_EQ(SetCap(GetParam(), pair.seed, pair.hash, -1), -1);
    if (GetParam() == Scope::Torrent) {
        EXPECT_EQ(Status(pair.seed, pair.hash).upload_limit, -1);
    }
    ASSERT_TRUE(WaitUntil([&] { return Status(pair.leech, pair.hash).state == 5; }, 120000));
    EXPECT_TRUE(pair.LeechHasIt());
}

// The name generator makes the two instances read as Scopes/EngineUploadCap.<test>/Torrent and
// /Session.
INSTANTIATE_TEST_SUITE_P(Scopes, EngineUploadCap, ::testing::Values(Scope::Torrent, Scope::Session),
                         [](const ::testing::TestParamInfo<Scope> &info) {
                             return std::string(info.param == Scope::Torrent ? "Torrent" : "Session");
                         });

TEST(EngineUploadCapResume, ResumeDataKeepsTheCapAsSet)
{
    const std::string save = MakeDir("own");
    const std::string payload = save + "/kept.bin";
    WriteFile(payload, 256 * 1024, 5);
    const std::string torrent = Root() + "/kept.torrent";
    // No peer is needed: the file is already in save, so the check alone brings the torrent to
    // state 5.
    ASSERT_TRUE(MakeTorrentFile(payload, torrent, "http://127.0.0.1:1/announce"));
    UseDataFolder(Root() + "/data");
    const int32_t cap = 20480;
    std::string hash;
    {
        int32_t s = StartSession();
        ASSERT_NE(s, 0);
        hash = AddFile(s, torrent, save);
        ASSERT_EQ(hash.size(), 40u);
        ASSERT_EQ(SetUploadLimit(s, hash.c_str(), cap), cap);
        ASSERT_TRUE(WaitUntil([&] { return Status(s, hash).state == 5; }));
        ASSERT_EQ(DeleteSession(s, 10, 0), 1);
    }
    // A second session on the same data folder set above, where the first one left its resume
    // data.
    int32_t s = StartSession();
    ASSERT_NE(s, 0);
    ASSERT_EQ(AddFile(s, torrent, save), hash); // uncapped parameters: the resume data wins
    // The cap comes back as 20480 from the resume data, not from the uncapped add parameters.
    EXPECT_EQ(Status(s, hash).upload_limit, cap);
    DeleteSession(s, 5, 1);
}
