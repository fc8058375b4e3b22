// The disk back end's reads for peers, driven as libtorrent drives it: reads on the pool with
// the blocks after them read ahead, each handler on the network thread. Every read gives the
// files' bytes wherever it lies (across pieces and files, unaligned, the torrent's short last
// block), after writes to the same blocks, and after the files were released or moved and
// changed; a read that fails reports its own error while the others in its batch succeed;
// and every read queued when the torrent goes or the back end stops gets an answer.
#include "PooledDiskIo.h"

#include <libtorrent/disk_buffer_holder.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/file_storage.hpp>
#include <libtorrent/io_context.hpp>
#include <libtorrent/peer_request.hpp>
#include <libtorrent/performance_counters.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/storage_defs.hpp>

#include <boost/asio/executor_work_guard.hpp>
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kBlock = lt::default_block_size;
constexpr int kPiece = 4 * kBlock;
// Four pieces: a.bin ends in piece 2's second block, and the torrent on a short block.
constexpr std::int64_t kSizeA = 9 * kBlock + 5000;
constexpr std::int64_t kSizeB = 6 * kBlock + 777;

// The byte at a torrent offset; salt makes a different content.
char ByteAt(std::int64_t offset, int salt)
{
    return static_cast<char>((offset * 131 + (offset >> 9) * 7 + salt * 17) & 0xff);
}

struct Read
{
    bool done = false;
    bool onNetworkThread = false;
    lt::storage_error error;
    std::vector<char> bytes;
};

class DiskRead : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_save = m_dir.filePath("save").toStdString();
        m_files.set_piece_length(kPiece);
        m_files.add_file("t/a.bin", kSizeA);
        m_files.add_file("t/b.bin", kSizeB);
        m_files.set_num_pieces(static_cast<int>((m_files.total_size() + kPiece - 1) / kPiece));
        WriteFiles(m_save, 0);
        m_settings = lt::default_settings();
        m_settings.set_int(lt::settings_pack::aio_threads, 4);
        m_settings.set_int(lt::settings_pack::hashing_threads, 4);
        m_disk = ltflat::PooledDiskIoConstructor(m_ios, m_settings, m_counters);
        const lt::storage_params p(m_files, nullptr, m_save, lt::storage_mode_sparse, m_priorities,
                                   lt::sha1_hash("01234567890123456789"));
        m_storage = m_disk->new_torrent(p, {});
    }

    void TearDown() override
    {
        m_storage = lt::storage_holder();
        if (m_disk) m_disk->abort(true);
        RunUntil([] { return false; }, std::chrono::milliseconds(50));
        m_disk.reset();
    }

    // The torrent's files under save, the bytes of content salt.
    void WriteFiles(const std::string &save, int salt)
    {
        std::int64_t offset = 0;
        for (lt::file_index_t f : m_files.file_range()) {
            const std::string path = m_files.file_path(f, save);
            fs::create_directories(fs::path(path).parent_path());
            std::vector<char> data(static_cast<std::size_t>(m_files.file_size(f)));
            for (std::size_t i = 0; i < data.size(); ++i)
                data[i] = ByteAt(offset + static_cast<std::int64_t>(i), salt);
            std::ofstream(path, std::ios::binary | std::ios::trunc)
                .write(data.data(), std::streamsize(data.size()));
            offset += m_files.file_size(f);
        }
    }

    std::vector<char> Expected(const lt::peer_request &r, int salt) const
    {
        std::vector<char> out(static_cast<std::size_t>(r.length));
        const std::int64_t at = static_cast<std::int64_t>(static_cast<int>(r.piece)) * kPiece + r.start;
        for (int i = 0; i < r.length; ++i)
            out[static_cast<std::size_t>(i)] = ByteAt(at + i, salt);
        return out;
    }

    // Runs the network thread's loop (here, this thread) until done() or the time is up.
    bool RunUntil(const std::function<bool()> &done,
                  std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        auto work = boost::asio::make_work_guard(m_ios);
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            m_ios.restart();
            m_ios.run_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // Queues the reads as one round of the network thread does (read[i] answers requests[i]).
    void Issue(const std::vector<lt::peer_request> &requests, std::vector<Read> &reads)
    {
        reads.assign(requests.size(), Read{});
        const std::thread::id net = std::this_thread::get_id();
        for (std::size_t i = 0; i < requests.size(); ++i) {
            Read *out = &reads[i];
            const int length = requests[i].length;
            m_disk->async_read(m_storage, requests[i],
                               [out, net, length](lt::disk_buffer_holder b, lt::storage_error const &e) {
                                   out->done = true;
                                   out->onNetworkThread = std::this_thread::get_id() == net;
                                   out->error = e;
                                   if (!e && b) out->bytes.assign(b.data(), b.data() + length);
                               });
        }
        m_disk->submit_jobs();
    }

    std::vector<Read> ReadAll(const std::vector<lt::peer_request> &requests)
    {
        std::vector<Read> reads;
        Issue(requests, reads);
        EXPECT_TRUE(RunUntil([&] {
            for (const Read &r : reads)
                if (!r.done) return false;
            return true;
        }));
        return reads;
    }

    void ExpectBytes(const std::vector<lt::peer_request> &requests, const std::vector<Read> &reads, int salt)
    {
        for (std::size_t i = 0; i < requests.size(); ++i) {
            SCOPED_TRACE("piece " + std::to_string(static_cast<int>(requests[i].piece)) + " start " +
                         std::to_string(requests[i].start));
            EXPECT_TRUE(reads[i].onNetworkThread);
            EXPECT_FALSE(reads[i].error.ec) << reads[i].error.ec.message();
            EXPECT_TRUE(reads[i].bytes == Expected(requests[i], salt));
        }
    }

    // Writes a block with content salt and waits for its outcome.
    void WriteBlock(lt::piece_index_t piece, int start, int salt, bool wait)
    {
        const lt::peer_request r{piece, start, kBlock};
        const std::vector<char> data = Expected(r, salt);
        m_writesDone = false;
        m_disk->async_write(m_storage, r, data.data(), nullptr, [this](lt::storage_error const &e) {
            EXPECT_FALSE(e.ec) << e.ec.message();
            m_writesDone = true;
        });
        m_disk->submit_jobs();
        if (wait) {
            ASSERT_TRUE(RunUntil([this] { return m_writesDone; }));
        }
    }

    std::int64_t Counter(int which) { return m_counters[which]; }

    QTemporaryDir m_dir;
    std::string m_save;
    lt::file_storage m_files;
    lt::aux::vector<lt::download_priority_t, lt::file_index_t> m_priorities;
    lt::io_context m_ios;
    lt::settings_pack m_settings;
    lt::counters m_counters;
    std::unique_ptr<lt::disk_interface> m_disk;
    lt::storage_holder m_storage;
    bool m_writesDone = false;
};

lt::peer_request Req(int piece, int start, int length = kBlock)
{
    return {lt::piece_index_t(piece), start, length};
}

struct Pattern
{
    const char *name;
    std::vector<std::vector<lt::peer_request>> rounds; // each round's requests, issued together
};

std::vector<std::vector<lt::peer_request>> EveryBlockInOrder(int perRound, std::int64_t total)
{
    std::vector<std::vector<lt::peer_request>> rounds(1);
    for (std::int64_t at = 0; at < total; at += kBlock) {
        if (static_cast<int>(rounds.back().size()) == perRound) rounds.emplace_back();
        const int length = static_cast<int>(std::min<std::int64_t>(kBlock, total - at));
        rounds.back().push_back(Req(static_cast<int>(at / kPiece), static_cast<int>(at % kPiece), length));
    }
    return rounds;
}

TEST_F(DiskRead, EveryReadGivesTheFilesBytesWhereverItLies)
{
    const std::int64_t total = m_files.total_size();
    const std::vector<Pattern> patterns = {
        // A peer's requests a few at a time: most are served from the blocks read ahead.
        {"in order, two a round", EveryBlockInOrder(2, total)},
        {"in order, one a round", EveryBlockInOrder(1, total)},
        // The last block of one piece and the first of the next (and of the next file) together.
        {"across pieces",
         {{Req(1, 3 * kBlock), Req(2, 0), Req(2, kBlock)},
          {Req(2, 2 * kBlock), Req(2, 3 * kBlock), Req(3, 0)}}},
        // Piece 2's second block lies in both files; the read ahead of piece 2 crosses into b.bin.
        {"across files", {{Req(2, 0)}, {Req(2, kBlock)}, {Req(2, 2 * kBlock)}, {Req(2, 3 * kBlock)}}},
        {"backwards", {{Req(1, 3 * kBlock)}, {Req(1, 2 * kBlock)}, {Req(1, kBlock)}, {Req(1, 0)}}},
        {"unaligned and short",
         {{Req(0, 1000, 5000), Req(0, 6000, 3000)},
          {Req(2, 2 * kBlock + 4000, kBlock)},
          {Req(static_cast<int>((total - 1) / kPiece), static_cast<int>((total - 1) % kPiece) - 99, 100)}}},
    };
    for (const Pattern &p : patterns) {
        SCOPED_TRACE(p.name);
        for (const auto &round : p.rounds)
            ExpectBytes(round, ReadAll(round), 0);
        // Nothing read ahead survives into the next pattern.
        m_disk->async_release_files(m_storage, [] {});
    }
}

TEST_F(DiskRead, BlocksAskedForInOrderAreReadAheadInFewerCalls)
{
    const auto rounds = EveryBlockInOrder(1, m_files.total_size());
    const std::int64_t ops0 = Counter(lt::counters::num_read_ops);
    int blocks = 0;
    for (const auto &round : rounds) {
        ExpectBytes(round, ReadAll(round), 0);
        blocks += static_cast<int>(round.size());
    }
    EXPECT_EQ(Counter(lt::counters::num_blocks_read), blocks);
    // One call per piece and file it touches, not one per block.
    EXPECT_LE(Counter(lt::counters::num_read_ops) - ops0, blocks / 2);
}

TEST_F(DiskRead, AReadAfterAWriteGivesTheNewBytesThoughTheOldWereReadAhead)
{
    // Block 0 read: blocks 1 to 3 of piece 0 are read ahead.
    ExpectBytes({Req(0, 0)}, ReadAll({Req(0, 0)}), 0);
    // Queued together: the read waits for the write.
    WriteBlock(lt::piece_index_t(0), kBlock, 1, false);
    ExpectBytes({Req(0, kBlock)}, ReadAll({Req(0, kBlock)}), 1);
    ASSERT_TRUE(RunUntil([this] { return m_writesDone; }));
    // Written and done, then read.
    WriteBlock(lt::piece_index_t(0), 2 * kBlock, 1, true);
    ExpectBytes({Req(0, 2 * kBlock)}, ReadAll({Req(0, 2 * kBlock)}), 1);
    // The block not written still reads as before.
    ExpectBytes({Req(0, 3 * kBlock)}, ReadAll({Req(0, 3 * kBlock)}), 0);
}

TEST_F(DiskRead, FilesChangedAfterTheyWereLetGoAreReadAfresh)
{
    struct Case
    {
        const char *name;
        std::function<void()> letGo; // returns once the back end has answered
    };
    bool answered = false;
    const std::string moved = m_dir.filePath("moved").toStdString();
    const std::vector<Case> cases = {
        {"released",
         [&] {
             m_disk->async_release_files(m_storage, [&] { answered = true; });
             ASSERT_TRUE(RunUntil([&] { return answered; }));
             WriteFiles(m_save, 1);
         }},
        {"moved",
         [&] {
             m_disk->async_move_storage(m_storage, moved, lt::move_flags_t::always_replace_files,
                                        [&](lt::status_t, std::string const &, lt::storage_error const &e) {
                                            EXPECT_FALSE(e.ec) << e.ec.message();
                                            answered = true;
                                        });
             ASSERT_TRUE(RunUntil([&] { return answered; }));
             ASSERT_TRUE(fs::exists(m_files.file_path(lt::file_index_t(0), moved)));
             WriteFiles(moved, 1);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        answered = false;
        // Piece 1's first block read, the rest read ahead; then the files change.
        ExpectBytes({Req(1, 0)}, ReadAll({Req(1, 0)}), 0);
        c.letGo();
        ExpectBytes({Req(1, kBlock), Req(1, 2 * kBlock)}, ReadAll({Req(1, kBlock), Req(1, 2 * kBlock)}), 1);
        WriteFiles(c.name == std::string("moved") ? moved : m_save, 0);
        m_disk->async_release_files(m_storage, [] {});
    }
}

TEST_F(DiskRead, AFailedReadReportsItsOwnErrorAndTheOthersInItsBatchSucceed)
{
    // b.bin ends early, 1000 bytes into piece 3's second block, once its open file is let go.
    m_disk->async_release_files(m_storage, [] {});
    const std::int64_t end = 3 * kPiece + kBlock + 1000;
    fs::resize_file(m_files.file_path(lt::file_index_t(1), m_save), end - kSizeA);
    // Piece 3's first block is whole (the blocks after it, read with it, are not); its second
    // and last blocks are not.
    const int last = static_cast<int>(m_files.total_size() - 3 * kPiece - 3 * kBlock);
    const std::vector<lt::peer_request> requests = {
        Req(0, 0), Req(0, kBlock), Req(2, kBlock),           Req(2, 3 * kBlock),
        Req(3, 0), Req(3, kBlock), Req(3, 3 * kBlock, last), Req(1, 0)};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "together" : "again, each once more");
        const std::vector<Read> reads = ReadAll(requests);
        for (std::size_t i : {0u, 1u, 2u, 3u, 4u, 7u}) {
            SCOPED_TRACE(i);
            EXPECT_FALSE(reads[i].error.ec) << reads[i].error.ec.message();
            EXPECT_TRUE(reads[i].bytes == Expected(requests[i], 0));
        }
        for (std::size_t i : {5u, 6u}) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(reads[i].onNetworkThread);
            EXPECT_TRUE(reads[i].error.ec);
            EXPECT_EQ(reads[i].error.file(), lt::file_index_t(1));
            EXPECT_TRUE(reads[i].bytes.empty());
        }
    }
}

TEST_F(DiskRead, EveryQueuedReadIsAnsweredWhenItsTorrentGoesOrTheBackEndStops)
{
    for (const bool remove : {true, false}) {
        SCOPED_TRACE(remove ? "torrent removed" : "back end stopped");
        std::vector<lt::peer_request> requests;
        for (int piece = 0; piece < 3; ++piece)
            for (int b = 0; b < 4; ++b)
                requests.push_back(Req(piece, b * kBlock));
        std::vector<Read> reads;
        Issue(requests, reads);
        if (remove)
            m_storage = lt::storage_holder();
        else
            m_disk->abort(true);
        ASSERT_TRUE(RunUntil([&] {
            for (const Read &r : reads)
                if (!r.done) return false;
            return true;
        }));
        for (std::size_t i = 0; i < reads.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(reads[i].onNetworkThread);
            // Read before it went, or told it was aborted; never wrong bytes.
            if (!reads[i].error.ec) {
                EXPECT_TRUE(reads[i].bytes == Expected(requests[i], 0));
            }
        }
        if (remove) {
            const lt::storage_params p(m_files, nullptr, m_save, lt::storage_mode_sparse, m_priorities,
                                       lt::sha1_hash("01234567890123456789"));
            m_storage = m_disk->new_torrent(p, {});
        }
    }
}

} // namespace
