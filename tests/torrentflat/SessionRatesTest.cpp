// The session's rates on a real session: zero while nothing moves, and back to
// zero at once when a transfer ends, never a figure that keeps fading or growing.
#include "EngineFixture.h"

#include <gtest/gtest.h>

using namespace enginetest;

namespace {

TSessionStatusRec SessionStatus(int32_t session)
{
    TSessionStatusRec r{};
    uint16_t down[LTF_SESSION_RATE_TEXT_BYTES / 2] = {}, up[LTF_SESSION_RATE_TEXT_BYTES / 2] = {};
    EXPECT_EQ(GetSessionStatus(session, &r, down, LTF_SESSION_RATE_TEXT_BYTES - 1, up,
                               LTF_SESSION_RATE_TEXT_BYTES - 1),
              1);
    return r;
}

// Samples a second apart, as the window's refresh takes them.
std::vector<TSessionStatusRec> Samples(int32_t session, int count)
{
    std::vector<TSessionStatusRec> out;
    for (int i = 0; i < count; ++i) {
        WaitUntil([] { return false; }, 1000);
        out.push_back(SessionStatus(session));
    }
    return out;
}

void ExpectAllZero(const std::vector<TSessionStatusRec> &samples)
{
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const TSessionStatusRec &r = samples[i];
        EXPECT_EQ(r.download_rate, 0.0f) << "sample " << i;
        EXPECT_EQ(r.upload_rate, 0.0f) << "sample " << i;
        EXPECT_EQ(r.payload_download_rate, 0.0f) << "sample " << i;
        EXPECT_EQ(r.payload_upload_rate, 0.0f) << "sample " << i;
    }
}

} // namespace

TEST(EngineSessionRates, AnIdleSessionShowsZero)
{
    const std::string save = MakeDir("idle");
    WriteFile(save + "/still.bin", 512 * 1024, 5);
    const std::string torrent = Root() + "/still.torrent";
    ASSERT_TRUE(MakeTorrentFile(save + "/still.bin", torrent, "http://127.0.0.1:1/announce"));
    UseDataFolder(Root() + "/idle-appdata");
    const int32_t session = StartSession();
    ASSERT_NE(session, 0);
    const std::string hash = AddFile(session, torrent, save);
    ASSERT_TRUE(WaitUntil([&] { return Status(session, hash).state == 5; }));
    ExpectAllZero(Samples(session, 6));
    DeleteSession(session, 5, 1);
}

TEST(EngineSessionRates, RatesFallToZeroOnceATransferEnds)
{
    LoopbackTracker tracker;
    const std::string seedSave = MakeDir("seed");
    WriteFile(seedSave + "/payload.bin", 4 * 1024 * 1024, 9);
    const std::string torrent = Root() + "/payload.torrent";
    ASSERT_TRUE(MakeTorrentFile(seedSave + "/payload.bin", torrent, tracker.AnnounceUrl()));
    std::string hash;
    const int32_t seed = StartSeeding(Root() + "/seeddata", torrent, seedSave, tracker, hash);
    ASSERT_NE(seed, 0);
    UseDataFolder(Root() + "/leechdata");
    const int32_t leech = StartSession();
    ASSERT_NE(leech, 0);
    SessionStatus(leech); // the first sample has nothing to compare with
    // Limited before the first byte moves: on loopback an unlimited 4 MiB is over
    // before the next sample, and no window would see it move.
    ASSERT_EQ(SetDownloadRateLimit(leech, 1024 * 1024), 1024 * 1024);
    ASSERT_EQ(AddFile(leech, torrent, MakeDir("leech")), hash);

    // While data moves the rate says so, and it matches the bytes counted.
    bool sawRate = false;
    int64_t before = SessionStatus(leech).total_payload_downloaded;
    ASSERT_TRUE(WaitUntil(
        [&] {
            WaitUntil([] { return false; }, 1000);
            const TSessionStatusRec r = SessionStatus(leech);
            if (r.payload_download_rate > 0) {
                sawRate = true;
                EXPECT_GT(r.total_payload_downloaded, before);
                EXPECT_GE(r.download_rate, r.payload_download_rate);
            }
            before = r.total_payload_downloaded;
            return Status(leech, hash).state == 5;
        },
        60000));
    EXPECT_TRUE(sawRate);

    // Done: a sample whose window saw no byte move shows zero, from the first
    // such window on (the old average still showed most of its last second and
    // faded by a fifth per sample).
    std::vector<TSessionStatusRec> samples = Samples(leech, 8);
    int stillWindows = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const TSessionStatusRec &a = samples[i - 1], &b = samples[i];
        if (a.total_downloaded != b.total_downloaded || a.total_uploaded != b.total_uploaded) continue;
        ++stillWindows;
        ExpectAllZero({b});
    }
    EXPECT_GE(stillWindows, 3);
    DeleteSession(leech, 5, 1);
    DeleteSession(seed, 5, 1);
}
