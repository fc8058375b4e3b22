// Every entry point refuses a zero or unknown session, an unknown or malformed hash,
// and malformed files and links, with its failure value and without crashing.
#include "EngineFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

using namespace enginetest;

namespace {

using HashCall = std::function<int32_t(int32_t session, const char *hash)>;

struct HashCase
{
    const char *name;
    int32_t failure;
    HashCall call;
};

std::vector<HashCase> HashCases()
{
    static auto status = std::make_unique<TTorrentStatusRec>();
    static auto pieces = std::make_unique<TPiecesRec>();
    static auto peers = std::make_unique<TPeerInfoList>();
    static auto all = std::make_unique<TFullPeerList>();
    static char text[LTF_FILES_BUFFER_SIZE];
    return {
        {"RemoveTorrent", 0, [](int32_t s, const char *h) { return RemoveTorrent(s, h, 1); }},
        {"PauseTorrent", 0, [](int32_t s, const char *h) { return PauseTorrent(s, h); }},
        {"ResumeTorrent", 0, [](int32_t s, const char *h) { return ResumeTorrent(s, h); }},
        {"RecheckTorrent", 0, [](int32_t s, const char *h) { return RecheckTorrent(s, h); }},
        {"ReannounceTorrent", 0, [](int32_t s, const char *h) { return ReannounceTorrent(s, h); }},
        {"ScrapeTracker", 0, [](int32_t s, const char *h) { return ScrapeTracker(s, h); }},
        {"ClearError", 0, [](int32_t s, const char *h) { return ClearError(s, h); }},
        {"MoveTorrentStorage", 0,
         [](int32_t s, const char *h) { return MoveTorrentStorage(s, h, "/tmp/x", 6); }},
        {"QueueUp", 0, [](int32_t s, const char *h) { return QueueUp(s, h); }},
        {"QueueDown", 0, [](int32_t s, const char *h) { return QueueDown(s, h); }},
        {"QueueTop", 0, [](int32_t s, const char *h) { return QueueTop(s, h); }},
        {"QueueBottom", 0, [](int32_t s, const char *h) { return QueueBottom(s, h); }},
        {"SetDownloadLimit", 0, [](int32_t s, const char *h) { return SetDownloadLimit(s, h, 1000); }},
        {"SetUploadLimit", 0, [](int32_t s, const char *h) { return SetUploadLimit(s, h, 1000); }},
        {"AutoManagedTorrent", 0, [](int32_t s, const char *h) { return AutoManagedTorrent(s, h, 1); }},
        {"SetSequential", 0, [](int32_t s, const char *h) { return SetSequential(s, h, 1); }},
        {"SetFilePriority", 0, [](int32_t s, const char *h) { return SetFilePriority(s, h, 0, 1); }},
        {"RenameTorrentFile", 0, [](int32_t s, const char *h) { return RenameTorrentFile(s, h, 0, "n", 1); }},
        {"GetTorrentStatus", 0,
         [](int32_t s, const char *h) { return GetTorrentStatus(s, h, status.get()); }},
        {"GetTorrentInfo", 0,
         [](int32_t s, const char *h) { return GetTorrentInfo(s, h, text, sizeof text - 1); }},
        {"GetTorrentFiles", 0,
         [](int32_t s, const char *h) { return GetTorrentFiles(s, h, text, sizeof text - 1); }},
        {"GetTorrentPieces", 0,
         [](int32_t s, const char *h) { return GetTorrentPieces(s, h, pieces.get(), 100); }},
        {"GetPeerInfoData", 0, [](int32_t s, const char *h) { return GetPeerInfoData(s, h, peers.get()); }},
        {"GetFullPeerList", 0, [](int32_t s, const char *h) { return GetFullPeerList(s, h, all.get()); }},
        {"GetTorrentSavePath", 0,
         [](int32_t s, const char *h) { return GetTorrentSavePath(s, h, text, sizeof text - 1); }},
    };
}

const char *const kUnknownHash = "0123456789abcdef0123456789abcdef01234567";
const char *const kBadHashes[] = {"", "xyz", "0123456789abcdef0123456789abcdef0123456",
                                  "0123456789abcdef0123456789abcdef012345678",
                                  "0123456789abcdef0123456789abcdef0123456g"};

} // namespace

TEST(EngineBadInput, TorrentCallsRefuseZeroSessionUnknownAndMalformedHashes)
{
    UseDataFolder(Root() + "/data");
    int32_t session = StartSession();
    ASSERT_NE(session, 0);
    for (const HashCase &c : HashCases()) {
        EXPECT_EQ(c.call(0, kUnknownHash), c.failure) << c.name << " with session 0";
        EXPECT_EQ(c.call(session + 1000, kUnknownHash), c.failure) << c.name << " with an unknown session";
        EXPECT_EQ(c.call(session, kUnknownHash), c.failure) << c.name << " with an unknown hash";
        EXPECT_EQ(c.call(session, nullptr), c.failure) << c.name << " with no hash";
        for (const char *bad : kBadHashes)
            EXPECT_EQ(c.call(session, bad), c.failure) << c.name << " with hash '" << bad << "'";
    }
    DeleteSession(session, 5, 1);
}

TEST(EngineBadInput, SessionCallsRefuseZeroAndDeletedSessions)
{
    UseDataFolder(Root() + "/data");
    int32_t deleted = StartSession();
    ASSERT_NE(deleted, 0);
    ASSERT_EQ(DeleteSession(deleted, 5, 0), 1);
    TSessionParamsRec sp{};
    TSessionSettingsRec ss{};
    TProxySettingsRec px{};
    TDhtSettingsRec dht{};
    TPeSettingsRec pe{};
    TSessionStatusRec st{};
    char buf[LTF_ALERTS_BUFFER_SIZE] = {};
    for (int32_t s : {0, deleted, -5}) {
        EXPECT_EQ(InitializeSession(s, &sp), 0);
        EXPECT_EQ(PauseSession(s), 0);
        EXPECT_EQ(ResumeSession(s), 0);
        EXPECT_EQ(SaveResumeData(s), 0);
        EXPECT_EQ(DeleteSession(s, 1, 1), 0);
        EXPECT_EQ(SetSessionSettings(s, &ss), 0);
        EXPECT_EQ(SetProxySettings(s, &px), 0);
        EXPECT_EQ(SetDhtSettings(s, &dht), 0);
        EXPECT_EQ(SetPeSettings(s, &pe), 0);
        EXPECT_EQ(SetIpFilter(s, "/nonexistent", 12), -1);
        EXPECT_EQ(SetActiveLimits(s, 1, 1, 1, 1), 0);
        EXPECT_EQ(SetAlertMaskCategory(s, 1), 0);
        EXPECT_EQ(SetDownloadRateLimit(s, 100), 0);
        EXPECT_EQ(SetUploadRateLimit(s, 100), 0);
        EXPECT_EQ(PopSessionAlerts(s, buf, sizeof buf - 1), -1);
        EXPECT_EQ(GetSessionStatus(s, &st, nullptr, 0, nullptr, 0), 0);
    }
    EXPECT_EQ(CreateSession("B", 1, 0, 0, 0), 0) << "the client code has two letters";
    EXPECT_EQ(CreateSession(nullptr, 1, 0, 0, 0), 0);
}

TEST(EngineBadInput, MalformedTorrentFilesAndMagnetLinksGiveFailure)
{
    UseDataFolder(Root() + "/data");
    int32_t session = StartSession();
    ASSERT_NE(session, 0);
    const std::string save = MakeDir("save");
    const std::string garbage = Root() + "/garbage.torrent";
    {
        std::ofstream(garbage) << "d4:infod6:lengthi-5eee this is not a torrent";
    }
    const std::string empty = Root() + "/empty.torrent";
    {
        std::ofstream(empty) << "";
    }
    TAddTorrentParamsRec params = AddParams(save);
    char hash[LTF_HASH_BUFFER_SIZE] = {};
    for (const std::string &file : {garbage, empty, Root() + "/missing.torrent", std::string()})
        EXPECT_EQ(AddTorrentFile(session, &params, save.c_str(), static_cast<int32_t>(save.size()),
                                 file.c_str(), static_cast<int32_t>(file.size()), hash),
                  0)
            << file;
    for (const std::string &link : {std::string("magnet:?dn=nohash"), std::string("magnet:?xt=urn:btih:zz"),
                                    std::string("http://example.invalid/x"), std::string()})
        EXPECT_EQ(AddMagnetLink(session, &params, save.c_str(), static_cast<int32_t>(save.size()),
                                link.c_str(), static_cast<int32_t>(link.size()), hash),
                  0)
            << link;
    EXPECT_EQ(AddTorrentFile(session, nullptr, "", 0, garbage.c_str(), 1, hash), 0);
    char link[LTF_MAGNET_BUFFER_SIZE] = {};
    EXPECT_EQ(MakeMagnetLink(garbage.c_str(), static_cast<int32_t>(garbage.size()), link, sizeof link - 1),
              -1);
    EXPECT_EQ(MakeMagnetLink(nullptr, 0, link, sizeof link - 1), -1);
    const std::string missing = Root() + "/no-such-source";
    EXPECT_EQ(CreateNewTorrent(nullptr, nullptr, missing.c_str(), static_cast<int32_t>(missing.size()), "", 0,
                               "", 0, "", 0, "", 0, garbage.c_str(), static_cast<int32_t>(garbage.size()), "",
                               0, 0, 0, ""),
              0);
    DeleteSession(session, 5, 1);
}

TEST(EngineBadInput, DeleteSessionWaitsForCallsFromOtherThreads)
{
    UseDataFolder(Root() + "/data");
    int32_t session = StartSession();
    ASSERT_NE(session, 0);
    std::atomic<bool> go{true};
    std::atomic<int> afterDelete{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 3; ++t)
        callers.emplace_back([&] {
            TSessionStatusRec st{};
            char buf[LTF_ALERTS_BUFFER_SIZE];
            while (go) {
                int32_t r = GetSessionStatus(session, &st, nullptr, 0, nullptr, 0);
                PopSessionAlerts(session, buf, sizeof buf - 1);
                SetDownloadRateLimit(session, 1000);
                if (r == 0) ++afterDelete;
            }
        });
    WaitUntil([] { return false; }, 300);
    EXPECT_EQ(DeleteSession(session, 5, 1), 1);
    WaitUntil([&] { return afterDelete > 10; }, 2000);
    go = false;
    for (std::thread &t : callers)
        t.join();
    EXPECT_GT(afterDelete.load(), 0) << "calls after the delete must fail, not crash";
}
