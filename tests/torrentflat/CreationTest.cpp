// Making torrents and magnet links: the info-hash libtorrent itself gives, a stable
// order, the callbacks and the abort flag, and links that fit without being cut.
#include "EngineFixture.h"

#include <libtorrent/create_torrent.hpp>
#include <libtorrent/hex.hpp>
#include <libtorrent/magnet_uri.hpp>
#include <libtorrent/torrent_info.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <sys/stat.h>

using namespace enginetest;
namespace lt = libtorrent;

namespace {

std::atomic<int> g_pieceCalls{0}, g_fileCalls{0}, g_lastPiece{0}, g_pieceTotal{0};
std::atomic<int> g_abortAfter{-1};

extern "C" void PieceCb(int32_t a, int32_t b, int32_t *abort)
{
    ++g_pieceCalls;
    g_lastPiece = a;
    g_pieceTotal = b;
    if (g_abortAfter >= 0 && g_pieceCalls > g_abortAfter) *abort = 1;
}

extern "C" void FileCb(int32_t, int32_t, int32_t *)
{
    ++g_fileCalls;
}

int32_t Make(const std::string &sources, const std::string &out, const std::string &trackers = "",
             const std::string &name = "", int pieceKB = 16)
{
    return CreateNewTorrent(PieceCb, FileCb, sources.c_str(), static_cast<int32_t>(sources.size()),
                            trackers.c_str(), static_cast<int32_t>(trackers.size()), "", 0, "", 0,
                            "a comment", 9, out.c_str(), static_cast<int32_t>(out.size()), name.c_str(),
                            static_cast<int32_t>(name.size()), pieceKB, 0,
                            "Brambleworth/1.0.0.0 libtorrent/0.14.12.0");
}

lt::torrent_info Load(const std::string &path)
{
    return lt::torrent_info(path);
}

} // namespace

TEST(EngineCreation, InfoHashMatchesLibtorrentsOwnHashingAndFilesAreSorted)
{
    const std::string dir = MakeDir("src/Folder");
    MakeDir("src/Folder/sub");
    WriteFile(dir + "/zeta.bin", 300000, 1);
    WriteFile(dir + "/alpha.bin", 70001, 2);
    WriteFile(dir + "/sub/mid.bin", 123456, 3);
    const std::string out = Root() + "/ours.torrent";
    ASSERT_EQ(Make(dir, out), 1);
    EXPECT_GT(g_pieceCalls.load(), 0);
    EXPECT_EQ(g_fileCalls.load(), 3);
    EXPECT_EQ(g_lastPiece.load(), g_pieceTotal.load());

    lt::torrent_info ours = Load(out);
    ASSERT_EQ(ours.num_files(), 3);
    EXPECT_EQ(ours.files().file_path(lt::file_index_t(0)), "Folder/alpha.bin");
    EXPECT_EQ(ours.files().file_path(lt::file_index_t(1)), "Folder/sub/mid.bin");
    EXPECT_EQ(ours.files().file_path(lt::file_index_t(2)), "Folder/zeta.bin");
    EXPECT_FALSE(ours.info_hashes().has_v2()) << "v1 only, so links stay btih";
    EXPECT_EQ(ours.comment(), "a comment");

    // The same files in the same order, hashed by libtorrent itself.
    lt::file_storage fs;
    fs.add_file("Folder/alpha.bin", 70001);
    fs.add_file("Folder/sub/mid.bin", 123456);
    fs.add_file("Folder/zeta.bin", 300000);
    lt::create_torrent ref(fs, 16 * 1024, lt::create_torrent::v1_only);
    lt::set_piece_hashes(ref, Root() + "/src");
    std::vector<char> buf;
    lt::bencode(std::back_inserter(buf), ref.generate());
    lt::torrent_info theirs(buf, lt::from_span);
    EXPECT_EQ(ours.info_hashes().v1, theirs.info_hashes().v1);

    // Made again: the same torrent.
    ASSERT_EQ(Make(dir, Root() + "/again.torrent"), 1);
    EXPECT_EQ(Load(Root() + "/again.torrent").info_hashes().v1, ours.info_hashes().v1);
}

TEST(EngineCreation, SeveralSourcesBecomeOneNamedTorrent)
{
    const std::string parent = MakeDir("multi");
    WriteFile(parent + "/one.bin", 40000, 4);
    MakeDir("multi/two");
    WriteFile(parent + "/two/inner.bin", 50000, 5);
    const std::string out = Root() + "/multi.torrent";
    ASSERT_EQ(Make(parent + "/two\n" + parent + "/one.bin\n", out, "", "Bundle"), 1);
    lt::torrent_info ti = Load(out);
    EXPECT_EQ(ti.name(), "Bundle");
    ASSERT_EQ(ti.num_files(), 2);
    EXPECT_EQ(ti.files().file_path(lt::file_index_t(0)), "Bundle/one.bin");
    EXPECT_EQ(ti.files().file_path(lt::file_index_t(1)), "Bundle/two/inner.bin");
}

TEST(EngineCreation, AbortStopsAndWritesNothing)
{
    const std::string file = Root() + "/big.bin";
    WriteFile(file, 8 * 1024 * 1024, 6);
    const std::string out = Root() + "/aborted.torrent";
    g_abortAfter = 0;
    EXPECT_EQ(Make(file, out), 0);
    struct stat st
    {
    };
    EXPECT_NE(::stat(out.c_str(), &st), 0) << "an aborted creation leaves no file";
    g_abortAfter = -1;
}

TEST(EngineCreation, MagnetLinkDropsWholeTrackersToFitAndIsNeverCut)
{
    const std::string file = Root() + "/payload.bin";
    WriteFile(file, 100000, 7);
    std::string trackers;
    for (int i = 0; i < 30; ++i)
        trackers += "http://tracker" + std::to_string(i) + ".example.invalid:6969/announce\n";
    const std::string out = Root() + "/trackers.torrent";
    ASSERT_EQ(Make(file, out, trackers), 1);
    const std::string hash = lt::aux::to_hex(Load(out).info_hashes().v1.to_string());

    char big[LTF_MAGNET_BUFFER_SIZE] = {};
    int32_t n = MakeMagnetLink(out.c_str(), static_cast<int32_t>(out.size()), big, sizeof big - 1);
    ASSERT_GT(n, 255) << "a real link with its trackers is longer than the old 255 bytes";
    EXPECT_EQ(static_cast<std::size_t>(n), std::strlen(big));

    for (int32_t capacity : {255, 120, 70}) {
        std::vector<char> small(static_cast<std::size_t>(capacity) + 1, 0);
        int32_t m = MakeMagnetLink(out.c_str(), static_cast<int32_t>(out.size()), small.data(), capacity);
        ASSERT_GT(m, 0) << capacity;
        ASSERT_LE(m, capacity);
        std::string link(small.data());
        lt::error_code ec;
        lt::add_torrent_params p = lt::parse_magnet_uri(link, ec);
        EXPECT_FALSE(ec) << link;
        EXPECT_NE(link.find("xt=urn:btih:" + hash), std::string::npos) << link;
        for (const std::string &tr : p.trackers)
            EXPECT_NE(trackers.find(tr + "\n"), std::string::npos) << "a cut tracker: " << tr;
    }
    char tiny[20] = {};
    EXPECT_EQ(MakeMagnetLink(out.c_str(), static_cast<int32_t>(out.size()), tiny, sizeof tiny - 1), -1);
}
