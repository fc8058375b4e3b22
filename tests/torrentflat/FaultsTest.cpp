// Hostile or damaged input: host names under the loopback rule, paths that are no
// regular file, magnet links in any case, damaged resume data and torrent files.
#include "EngineFixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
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
    // Succeeds for any kind of entry, folders included.
    return ::stat(path.c_str(), &st) == 0;
}

std::string Text(const std::vector<char> &bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

std::string EngineLog()
{
    // With XDG_DATA_HOME unset the path starts at the root folder. A missing log reads as "", so
    // the find checks fail instead of crashing.
    const char *xdg = std::getenv("XDG_DATA_HOME");
    return Text(ReadFile(std::string(xdg ? xdg : "") + "/Brambleworth/LibTorrentFlat.log"));
}

void Damage(const std::string &path)
{
    // Truncates and writes a bencoded dictionary cut off before its end, so it cannot be parsed.
    // Later checks compare the kept .bad files with exactly these bytes.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "d8:file-format5:xx";
}

std::string AllAlerts(int32_t session)
{
    std::string all;
    char buf[LTF_ALERTS_BUFFER_SIZE];
    // One byte less than the buffer leaves room for a terminator. The loop stops at the first
    // result of 0 or below, and each alert ends with a newline.
    while (PopSessionAlerts(session, buf, sizeof buf - 1) > 0)
        all += std::string(buf) + "\n";
    return all;
}

int32_t AddLink(int32_t session, const std::string &link, const std::string &save, std::string &hash)
{
    // Added paused so nothing starts until a test resumes it.
    TAddTorrentParamsRec params = AddParams(save, 1);
    // The magnet-case test adds the same hash six times in one session, and each call must still
    // return 1.
    params.duplicate_is_error = 0;
    char out[LTF_HASH_BUFFER_SIZE] = {};
    int32_t r = AddMagnetLink(session, &params, save.c_str(), static_cast<int32_t>(save.size()), link.c_str(),
                              static_cast<int32_t>(link.size()), out);
    hash = out;
    return r;
}

// 20 bytes of a 40-hex hash in RFC 4648 base32, as magnet links also carry them.
std::string Base32(const std::string &hex)
{
    // Five bits are read at a time from an accumulator. Bytes 01 and 23 give A, E and R with one
    // bit left over. 20 bytes are 160 bits, or exactly 32 characters, so nothing is left for
    // padding. Only the low bits are read, so bits shifted out of buffer do not matter.
    const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        buffer = (buffer << 8) | static_cast<unsigned>(std::stoi(hex.substr(i, 2), nullptr, 16));
        bits += 8;
        while (bits >= 5) {
            out += alphabet[(buffer >> (bits - 5)) & 31];
            bits -= 5;
        }
    }
    return out;
}

std::string Upper(std::string s)
{
    // The cast through unsigned char keeps toupper and tolower within their defined input range
    // for bytes above 127.
    for (char &c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string Lower(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A session seeding a small torrent, kept across "restarts" of the engine.
struct Kept
{
    // folder is the engine's torrents folder returned by UseDataFolder, and hash is the
    // 40-character hash under which the kept files are named.
    std::string save, data, torrent, folder, hash;

    void Make(const std::string &name)
    {
        save = MakeDir(name);
        data = save + "/payload.bin";
        // With 64 KiB pieces, 1,048,581 bytes make 16 full pieces and a last piece of 5 bytes.
        WriteFile(data, 1024 * 1024 + 5, 11);
        torrent = Root() + "/" + name + ".torrent";
        ASSERT_TRUE(MakeTorrentFile(data, torrent, "http://127.0.0.1:1/announce"));
        // The environment keeps this folder after Make, so Restart's session finds the kept files
        // here.
        folder = UseDataFolder(Root() + "/" + name + "-appdata");
        int32_t s = StartSession();
        ASSERT_NE(s, 0);
        hash = AddFile(s, torrent, save);
        ASSERT_EQ(hash.size(), 40u);
        ASSERT_TRUE(WaitUntil([&] { return Status(s, hash).state == 5; }));
        // Two saves of the seeding state: the last keeps the one before as its previous copy.
        ASSERT_EQ(SetSequential(s, hash.c_str(), 1), 1);
        ASSERT_EQ(SaveResumeData(s), 1);
        // The folder listing and the engine log are printed if the previous copy never appears.
        ASSERT_TRUE(WaitUntil([&] { return Exists(folder + hash + ".fastresume.old"); }))
            << QDir(QString::fromStdString(folder)).entryList().join(' ').toStdString() << EngineLog();
        ASSERT_EQ(SetSequential(s, hash.c_str(), 0), 1);
        ASSERT_EQ(DeleteSession(s, 10, 1), 1);
        // Both files must outlive the session, because every restart case damages and then reads
        // them.
        ASSERT_TRUE(Exists(folder + hash + ".fastresume"));
        ASSERT_TRUE(Exists(folder + hash + ".fastresume.old"));
    }

    // As at program start: the kept ".torrent" with another default save path.
    TTorrentStatusRec Restart(const std::string &elsewhere, int32_t &session)
    {
        // There is no UseDataFolder here: the environment still points at the folder set in Make.
        session = StartSession();
        // The torrent is added paused with a different default save path, and the callers check
        // that the data was found at its recorded folder, not at elsewhere.
        EXPECT_EQ(AddFile(session, folder + hash + ".torrent", elsewhere, 1), hash);
        // The wait's result is ignored. Callers check the final status themselves, so a timeout
        // shows up as field mismatches.
        WaitUntil([&] {
            TTorrentStatusRec st = Status(session, hash);
            return st.state == 5 && st.progress >= 1.0f;
        });
        return Status(session, hash);
    }
};

} // namespace

TEST(EngineFaults, LoopbackRuleDropsNamedTrackersWebSeedsAndNodesBeforeLibtorrentSeesThem)
{
    const std::string folder = UseDataFolder(Root() + "/data");
    const std::string save = MakeDir("save");
    const std::string data = save + "/payload.bin";
    WriteFile(data, 200000, 3);
    // Three of the four trackers name loopback addresses, and only the first names another host.
    const std::string trackers = "http://tracker.example.org/announce\nudp://127.0.0.1:1/announce\n"
                                 "http://localhost:1/announce\nhttps://[::1]:1/announce";
    const std::string seeds = "http://seed.example.net/files/\nhttp://127.0.0.1:1/files/";
    const std::string nodes = "router.example.com:6881\n127.0.0.1:6881";
    const std::string torrent = Root() + "/named.torrent";
    // Trackers, web seeds and DHT nodes are each passed as newline-separated lists, with 16 KB
    // pieces.
    ASSERT_TRUE(CreateNewTorrent(nullptr, nullptr, data.c_str(), static_cast<int32_t>(data.size()),
                                 trackers.c_str(), static_cast<int32_t>(trackers.size()), seeds.c_str(),
                                 static_cast<int32_t>(seeds.size()), nodes.c_str(),
                                 static_cast<int32_t>(nodes.size()), "", 0, torrent.c_str(),
                                 static_cast<int32_t>(torrent.size()), "", 0, 16, 0, "t"));
    int32_t session = StartSession();
    ASSERT_NE(session, 0);
    ASSERT_EQ(SetAlertMaskCategory(session, 0x3FF), 1);
    const std::string hash = AddFile(session, torrent, save);
    ASSERT_EQ(hash.size(), 40u);

    std::vector<char> info(LTF_INFO_BUFFER_SIZE);
    // One byte less than the buffer leaves room for the terminator that Lines relies on.
    ASSERT_GT(GetTorrentInfo(session, hash.c_str(), info.data(), static_cast<int32_t>(info.size()) - 1), 0);
    std::vector<std::string> kept;
    for (const std::string &line : Lines(info.data()))
        if (line.rfind("Tracker: ", 0) == 0) kept.push_back(line.substr(9));
    EXPECT_EQ(kept, (std::vector<std::string>{"udp://127.0.0.1:1/announce", "http://localhost:1/announce",
                                              "https://[::1]:1/announce"}));
    EXPECT_NE(EngineLog().find(hash + " added without "), std::string::npos) << EngineLog();
    EXPECT_NE(EngineLog().find(" tracker, web seed or DHT node host name(s)"), std::string::npos)
        << EngineLog();
    // The kept copy is the user's file as it was, for a run without the rule.
    EXPECT_NE(Text(ReadFile(folder + hash + ".torrent")).find("tracker.example.org"), std::string::npos);

    // The link names three hosts outside loopback (a tracker, a web seed and a DHT node) and one
    // loopback tracker, which matches the count of 3 expected in the log.
    const std::string link =
        "magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567"
        "&tr=http%3A%2F%2Ftracker.example.org%2Fannounce&ws=http%3A%2F%2Fseed.example.net%2F"
        "&tr=http%3A%2F%2F127.0.0.1%3A1%2Fannounce&dht=router.example.com:6881";
    std::string magnetHash;
    ASSERT_EQ(AddLink(session, link, save, magnetHash), 1);
    // AddLink adds paused, so the torrent is resumed here to make it announce.
    ASSERT_EQ(ResumeTorrent(session, magnetHash.c_str()), 1);
    EXPECT_NE(EngineLog().find(magnetHash + " added without 3 tracker, web seed or DHT node host name(s)"),
              std::string::npos)
        << EngineLog();

    // Both torrents run and announce for a while: no alert may name a dropped host.
    std::string alerts;
    // The predicate is never true, so alerts are drained for the full 3 s.
    WaitUntil(
        [&] {
            alerts += AllAlerts(session);
            return false;
        },
        3000);
    // Every dropped host in this test contains "example.", so any alert naming one would match
    // here.
    EXPECT_EQ(alerts.find("example."), std::string::npos) << alerts;
    DeleteSession(session, 5, 1);
}

TEST(EngineFaults, OnlyRegularFilesOfSaneSizeAreReadAsTorrents)
{
    UseDataFolder(Root() + "/data");
    int32_t session = StartSession();
    ASSERT_NE(session, 0);
    const std::string save = MakeDir("save");
    const std::string fifo = Root() + "/fifo.torrent";
    // A FIFO with no writer. /dev/zero below is an endless character device.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = Root() + "/huge.torrent";
    {
        std::ofstream(huge) << "d4:info";
    }
    // 10,000,001 is one byte over the limit named in the expected log line. truncate extends the
    // file with zero bytes.
    ASSERT_EQ(::truncate(huge.c_str(), 10'000'001), 0);
    // A folder whose name ends in .torrent.
    const std::string folder = MakeDir("a-folder.torrent");
    TAddTorrentParamsRec params = AddParams(save);
    char hash[LTF_HASH_BUFFER_SIZE] = {};
    char link[LTF_MAGNET_BUFFER_SIZE] = {};
    // A FIFO without a writer would block a plain read forever; the test would time out.
    for (const std::string &path : {fifo, std::string("/dev/zero"), huge, folder}) {
        EXPECT_EQ(AddTorrentFile(session, &params, save.c_str(), static_cast<int32_t>(save.size()),
                                 path.c_str(), static_cast<int32_t>(path.size()), hash),
                  0)
            << path;
        // MakeMagnetLink reports refusal as -1, while AddTorrentFile reports it as 0.
        EXPECT_EQ(MakeMagnetLink(path.c_str(), static_cast<int32_t>(path.size()), link, sizeof link - 1), -1)
            << path;
    }
    EXPECT_NE(EngineLog().find("fifo.torrent: not a regular file"), std::string::npos);
    EXPECT_NE(EngineLog().find("huge.torrent: larger than 10000000 bytes"), std::string::npos);
    EXPECT_EQ(DeleteSession(session, 5, 1), 1) << "the exit must not hang";
}

TEST(EngineFaults, MagnetLinksAreAcceptedInAnyCaseOfSchemeNamesAndHash)
{
    UseDataFolder(Root() + "/data");
    int32_t session = StartSession();
    ASSERT_NE(session, 0);
    const std::string save = MakeDir("save");
    const std::string hex = "0123456789abcdef0123456789abcdef01234567";
    const std::string b32 = Base32(hex);
    // Lower and upper case, mixed-case keys with an extra parameter, and the base32 form in both
    // cases.
    for (const std::string &link : {"magnet:?xt=urn:btih:" + hex, "MAGNET:?XT=URN:BTIH:" + Upper(hex),
                                    "Magnet:?Xt=Urn:BtIh:" + hex + "&DN=x", "magnet:?xt=urn:btih:" + b32,
                                    "MAGNET:?XT=URN:BTIH:" + b32, "magnet:?xt=urn:btih:" + Lower(b32)}) {
        std::string hash;
        EXPECT_EQ(AddLink(session, link, save, hash), 1) << link;
        // Every spelling must give the same lowercase hex hash.
        EXPECT_EQ(hash, hex) << link;
    }
    DeleteSession(session, 5, 1);
}

std::size_t Count(const std::string &text, const std::string &what)
{
    std::size_t n = 0;
    // Searching again from at + 1 counts overlapping matches too: "aa" occurs twice in "aaa".
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(EngineFaults, DamagedResumeDataFallsBackToItsPreviousCopyThenToTheRecordedSavePath)
{
    struct Case
    {
        const char *name;
        bool damagePrevious;
        bool damageTorrent; // the kept ".torrent" is then made from the previous copy
        const char *logLine;
    };
    // previous damages only the current resume file, so .old is used. savepath damages both,
    // leaving only the recorded save path. torrenttoo also damages the kept .torrent, which then
    // has to be made from the previous copy.
    for (const Case &c :
         {Case{"previous", false, false,
               "continuing from its previous copy (the damaged file is kept as "
               ".fastresume.bad)"},
          Case{"savepath", true, false, "and has no usable previous copy: checking the data in "},
          Case{"torrenttoo", false, true,
               "continuing from its previous copy (the damaged file is kept as "
               ".fastresume.bad)"}}) {
        Kept k;
        ASSERT_NO_FATAL_FAILURE(k.Make(c.name));
        // The damage comes after Make has deleted its session, so only the restart reads these
        // files.
        Damage(k.folder + k.hash + ".fastresume");
        if (c.damagePrevious) Damage(k.folder + k.hash + ".fastresume.old");
        if (c.damageTorrent) Damage(k.folder + k.hash + ".torrent");
        const std::string elsewhere = MakeDir(std::string(c.name) + "-default");
        int32_t session = 0;
        TTorrentStatusRec st = k.Restart(elsewhere, session);
        EXPECT_EQ(st.state, 5) << c.name;
        EXPECT_FLOAT_EQ(st.progress, 1.0f) << c.name << ": the data was not found where it lies";
        // A payload created at the default path would mean the engine looked in the wrong folder.
        EXPECT_FALSE(Exists(elsewhere + "/payload.bin")) << c.name;
        const std::string log = EngineLog();
        // Each case has its own data folder and therefore its own log, so the count covers this
        // case alone.
        EXPECT_EQ(Count(log, k.hash + ".fastresume is damaged"), 1u) << c.name << log;
        EXPECT_NE(log.find(c.logLine), std::string::npos) << c.name << log;
        // The damaged bytes are kept as they were, beside the files the engine goes on with.
        EXPECT_EQ(Text(ReadFile(k.folder + k.hash + ".fastresume.bad")), "d8:file-format5:xx") << c.name;
        // .old.bad must exist exactly when the previous copy was damaged.
        EXPECT_EQ(Exists(k.folder + k.hash + ".fastresume.old.bad"), c.damagePrevious) << c.name;
        if (c.damagePrevious)
            EXPECT_EQ(Text(ReadFile(k.folder + k.hash + ".fastresume.old.bad")), "d8:file-format5:xx")
                << c.name;
        // The next save writes good resume data again and leaves the kept bytes alone.
        ASSERT_EQ(SaveResumeData(session), 1);
        DeleteSession(session, 5, 1);
        // "4:info" shows that the new resume file carries the torrent's info dictionary again.
        EXPECT_NE(Text(ReadFile(k.folder + k.hash + ".fastresume")).find("4:info"), std::string::npos)
            << c.name;
        EXPECT_EQ(Text(ReadFile(k.folder + k.hash + ".fastresume.bad")), "d8:file-format5:xx") << c.name;
    }
}

TEST(EngineFaults, DamagedTorrentFileIsMadeAgainFromItsResumeData)
{
    Kept k;
    ASSERT_NO_FATAL_FAILURE(k.Make("rebuild"));
    const std::vector<char> original = ReadFile(k.folder + k.hash + ".torrent");
    Damage(k.folder + k.hash + ".torrent");
    int32_t session = 0;
    TTorrentStatusRec st = k.Restart(MakeDir("rebuild-default"), session);
    EXPECT_FLOAT_EQ(st.progress, 1.0f);
    // The damaged bytes are kept unchanged as .torrent.bad.
    EXPECT_EQ(Text(ReadFile(k.folder + k.hash + ".torrent.bad")), "d8:file-format5:xx");
    const std::string again = Text(ReadFile(k.folder + k.hash + ".torrent"));
    EXPECT_NE(again.find("4:info"), std::string::npos);
    // The metadata is the same, so the rebuilt file names the same torrent.
    char link1[LTF_MAGNET_BUFFER_SIZE] = {}, link2[LTF_MAGNET_BUFFER_SIZE] = {};
    const std::string rebuilt = k.folder + k.hash + ".torrent";
    ASSERT_GT(MakeMagnetLink(rebuilt.c_str(), static_cast<int32_t>(rebuilt.size()), link1, sizeof link1 - 1),
              0);
    ASSERT_GT(
        MakeMagnetLink(k.torrent.c_str(), static_cast<int32_t>(k.torrent.size()), link2, sizeof link2 - 1),
        0);
    // The first 60 characters are the 20 of "magnet:?xt=urn:btih:" plus the 40-character hash, so
    // only the hash part is compared.
    EXPECT_EQ(std::string(link1).substr(0, 60), std::string(link2).substr(0, 60));
    EXPECT_NE(EngineLog().find(k.hash + ".torrent was damaged: made again from its resume data"),
              std::string::npos);
    DeleteSession(session, 5, 1);
}
