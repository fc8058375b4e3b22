// Resume answers lost in libtorrent's full alert queue: the engine learns of the loss,
// asks those torrents again, and the exit ends with every torrent's resume data current
// instead of waiting out its time-out. Built on the engine's objects, so the queue can
// be pinned far below what the engine would choose.
#include "LibTorrentFlat.h"
#include "SessionCloser.h"
#include "SessionRegistry.h"

#include "TestSupport.h"

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/hasher.hpp>
#include <libtorrent/hex.hpp>
#include <libtorrent/read_resume_data.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <sys/stat.h>

namespace {

constexpr int kTorrents = 200;
constexpr int kQueue = 20;

std::string Root()
{
    return bwtest::TestRoot().toStdString();
}

std::string ReadText(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A torrent of its own whose data never exists, so it stays as it was added.
std::string MakeTorrent(int i)
{
    lt::file_storage files;
    files.add_file("item" + std::to_string(i) + "/data.bin", 16384);
    lt::create_torrent ct(files, 16384, lt::create_torrent::v1_only);
    const std::string seed = "resume-queue-" + std::to_string(i);
    ct.set_hash(lt::piece_index_t(0), lt::hasher(seed.data(), static_cast<int>(seed.size())).final());
    std::vector<char> buf;
    lt::bencode(std::back_inserter(buf), ct.generate());
    const std::string path = Root() + "/t" + std::to_string(i) + ".torrent";
    std::ofstream(path, std::ios::binary).write(buf.data(), static_cast<std::streamsize>(buf.size()));
    return path;
}

bool CurrentResume(const std::string &path, const std::string &hash, bool sequential)
{
    const std::string text = ReadText(path);
    lt::error_code ec;
    lt::add_torrent_params atp =
        lt::read_resume_data(lt::span<const char>(text.data(), static_cast<long>(text.size())), ec);
    return !ec && lt::aux::to_hex(atp.info_hashes.get_best().to_string()) == hash &&
           static_cast<bool>(atp.flags & lt::torrent_flags::sequential_download) == sequential;
}

} // namespace

TEST(EngineResumeQueue, LostAnswersAreCountedAndAskedAgainNotWaitedFor)
{
    const std::string data = Root() + "/queue-data";
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    const std::string folder = data + "/Brambleworth/torrents/";
    const int32_t session = CreateSession("BW", 1, 0, 0, 0);
    ASSERT_NE(session, 0);
    TSessionParamsRec sp{};
    sp.download_limit = sp.upload_limit = -1;
    ASSERT_EQ(InitializeSession(session, &sp), 1);
    {
        ltflat::SessionCall call(session);
        call->PinAlertQueueSize(kQueue);
    }
    const std::string save = Root() + "/save";
    TAddTorrentParamsRec params{};
    params.paused = 1;
    params.duplicate_is_error = 1;
    params.max_uploads = params.torrent_download_limit = params.torrent_upload_limit = -1;
    std::vector<std::string> hashes;
    for (int i = 0; i < kTorrents; ++i) {
        const std::string t = MakeTorrent(i);
        char hash[LTF_HASH_BUFFER_SIZE] = {};
        ASSERT_EQ(AddTorrentFile(session, &params, save.c_str(), static_cast<int32_t>(save.size()), t.c_str(),
                                 static_cast<int32_t>(t.size()), hash),
                  1);
        hashes.push_back(hash);
        ASSERT_EQ(SetSequential(session, hash, 1), 1);
    }

    {
        // The alert thread stalls on its first write while every torrent answers at once:
        // all but a queue's worth of answers are lost. The save waits for its answers, so
        // it runs beside the stall and must finish once the stall ends.
        std::future<int32_t> saved;
        {
            ltflat::SessionCall call(session);
            auto files = call->LockFiles();
            saved = std::async(std::launch::async, [session] { return SaveResumeData(session); });
            bwtest::WaitFor([] { return false; }, 3000);
        }
        ASSERT_EQ(saved.get(), 1);
    }
    ASSERT_EQ(DeleteSession(session, 120, 1), 1);

    int current = 0;
    for (const std::string &h : hashes)
        current += CurrentResume(folder + h + ".fastresume", h, true) ? 1 : 0;
    EXPECT_EQ(current, kTorrents);
    const std::string log = ReadText(data + "/Brambleworth/LibTorrentFlat.log");
    EXPECT_NE(log.find("answers lost in a full alert queue; asking"), std::string::npos) << log;
    EXPECT_EQ(log.find("did not answer in time"), std::string::npos) << log;
}

// DeleteSession returns once the resume data is on disk and leaves libtorrent's own end
// (hundreds of queued torrents taken out of its download queue, the network thread's
// end) to a thread of its own: every file is current at the return, nothing of the old
// session writes after it, and a second session on the same files ends the same way.
TEST(EngineSessionEnd, ResumeFilesAreCurrentAtTheReturnAndTheEndInTheBackgroundWritesNothing)
{
    const std::string data = Root() + "/end-data";
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    const std::string folder = data + "/Brambleworth/torrents/";
    const std::string save = Root() + "/end-save";
    TSessionParamsRec sp{};
    sp.download_limit = sp.upload_limit = -1;
    TAddTorrentParamsRec params{};
    params.paused = 0; // queued, so each one holds a place in libtorrent's download queue
    params.duplicate_is_error = 1;
    params.max_uploads = params.torrent_download_limit = params.torrent_upload_limit = -1;
    std::vector<std::string> torrents;
    for (int i = 0; i < kTorrents; ++i)
        torrents.push_back(MakeTorrent(1000 + i));

    for (int round = 0; round < 2; ++round) {
        const int32_t session = CreateSession("BW", 1, 0, 0, 0);
        ASSERT_NE(session, 0);
        ASSERT_EQ(InitializeSession(session, &sp), 1);
        std::vector<std::string> hashes;
        for (const std::string &t : torrents) {
            char hash[LTF_HASH_BUFFER_SIZE] = {};
            ASSERT_EQ(AddTorrentFile(session, &params, save.c_str(), static_cast<int32_t>(save.size()),
                                     t.c_str(), static_cast<int32_t>(t.size()), hash),
                      1);
            hashes.push_back(hash);
            // Every torrent changes, the second round back again.
            ASSERT_EQ(SetSequential(session, hash, round == 0 ? 1 : 0), 1);
        }
        ASSERT_EQ(DeleteSession(session, 60, 1), 1);

        int current = 0;
        for (const std::string &h : hashes)
            current += CurrentResume(folder + h + ".fastresume", h, round == 0) ? 1 : 0;
        EXPECT_EQ(current, kTorrents) << "round " << round;
        // A file changed by someone else right after the return stays as it is.
        const std::string marked = folder + hashes.front() + ".fastresume";
        const std::string text = ReadText(marked) + " ";
        std::ofstream(marked, std::ios::binary) << text;
        ltflat::WaitForClosedSessions();
        EXPECT_EQ(ReadText(marked), text) << "round " << round;
        std::ofstream(marked, std::ios::binary) << text.substr(0, text.size() - 1);
    }
    const std::string log = ReadText(data + "/Brambleworth/LibTorrentFlat.log");
    EXPECT_NE(log.find("deleted (abort): resume data in"), std::string::npos) << log;
    EXPECT_EQ(log.find("did not answer in time"), std::string::npos) << log;
}
