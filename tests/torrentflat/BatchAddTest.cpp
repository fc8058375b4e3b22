// Many ".torrent" files added with one call, as the saved torrents are at start.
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

struct Batch
{
    std::vector<int32_t> results;
    std::vector<std::string> hashes;
    int32_t added = 0;
};

Batch AddAll(int32_t session, const std::string &save, const std::vector<std::string> &files)
{
    // Paused and out of the queue manager's hands, so the queue stays as added.
    TAddTorrentParamsRec params = AddParams(save, 1, 0);
    params.duplicate_is_error = 0;
    std::vector<const char *> names;
    std::vector<int32_t> lengths;
    for (const std::string &f : files) {
        names.push_back(f.c_str());
        lengths.push_back(static_cast<int32_t>(f.size()));
    }
    Batch b;
    b.results.assign(files.size(), -7);
    std::vector<char> hashes(files.size() * LTF_HASH_BUFFER_SIZE, 'x');
    b.added =
        AddTorrentFiles(session, &params, save.c_str(), static_cast<int32_t>(save.size()), names.data(),
                        lengths.data(), static_cast<int32_t>(files.size()), hashes.data(), b.results.data());
    for (std::size_t i = 0; i < files.size(); ++i)
        b.hashes.emplace_back(hashes.data() + i * LTF_HASH_BUFFER_SIZE);
    return b;
}

// Queue positions of the hashes, in their order.
std::vector<int32_t> QueuePositions(int32_t session, const std::vector<std::string> &hashes)
{
    std::vector<int32_t> out;
    for (const std::string &h : hashes)
        out.push_back(Status(session, h).queue_position);
    return out;
}

} // namespace

TEST(EngineBatchAdd, KeepsTheOrderAndAnswersEachFileAsASingleAddWould)
{
    // The data lies elsewhere: the torrents stay incomplete, so each keeps its place in the queue.
    const std::string save = MakeDir("batch-save");
    const std::string sources = MakeDir("batch-sources");
    std::vector<std::string> torrents;
    for (int i = 0; i < 6; ++i) {
        const std::string data = sources + "/item" + std::to_string(i) + ".bin";
        WriteFile(data, 40 * 1024 + i, 100 + i);
        torrents.push_back(Root() + "/batch" + std::to_string(i) + ".torrent");
        ASSERT_TRUE(MakeTorrentFile(data, torrents.back(), "http://127.0.0.1:1/announce", 16));
    }
    const std::string garbage = Root() + "/batch-garbage.torrent";
    std::ofstream(garbage) << "d4:infod6:lengthi-5eee this is not a torrent";
    const std::string folder = UseDataFolder(Root() + "/batch-appdata");
    int32_t session = StartSession();
    ASSERT_NE(session, 0);

    // Broken and missing files in between, and the first torrent once more at the end.
    const std::vector<std::string> files = {
        torrents[0], garbage,     torrents[1], torrents[2], Root() + "/batch-missing.torrent",
        torrents[3], torrents[4], torrents[5], torrents[0]};
    Batch b = AddAll(session, save, files);
    EXPECT_EQ(b.results, (std::vector<int32_t>{1, 0, 1, 1, 0, 1, 1, 1, 1}));
    EXPECT_EQ(b.added, 7);
    EXPECT_EQ(b.hashes[1], "");
    EXPECT_EQ(b.hashes[4], "");
    EXPECT_EQ(b.hashes[8], b.hashes[0])
        << "a duplicate answers with the torrent's hash, as a single add does";
    const std::vector<std::string> added = {b.hashes[0], b.hashes[2], b.hashes[3],
                                            b.hashes[5], b.hashes[6], b.hashes[7]};
    for (const std::string &h : added) {
        ASSERT_EQ(h.size(), 40u);
        EXPECT_TRUE(Exists(folder + h + ".torrent")) << h;
        // Listed at once: every call about it works the moment the batch returns.
        char path[LTF_INFO_BUFFER_SIZE] = {};
        EXPECT_GT(GetTorrentSavePath(session, h.c_str(), path, sizeof path - 1), 0) << h;
        EXPECT_EQ(std::string(path), save) << h;
    }
    EXPECT_EQ(QueuePositions(session, added), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));

    // With duplicates as errors the same torrents are refused one by one.
    TAddTorrentParamsRec strict = AddParams(save, 1, 0);
    std::vector<const char *> names = {torrents[1].c_str(), torrents[2].c_str()};
    std::vector<int32_t> lengths = {static_cast<int32_t>(torrents[1].size()),
                                    static_cast<int32_t>(torrents[2].size())};
    std::vector<char> hashes(2 * LTF_HASH_BUFFER_SIZE, 'x');
    std::vector<int32_t> results(2, -7);
    EXPECT_EQ(AddTorrentFiles(session, &strict, save.c_str(), static_cast<int32_t>(save.size()), names.data(),
                              lengths.data(), 2, hashes.data(), results.data()),
              0);
    EXPECT_EQ(results, (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(AddTorrentFiles(session + 1000, &strict, "", 0, names.data(), lengths.data(), 2, hashes.data(),
                              results.data()),
              -1);
    EXPECT_EQ(AddTorrentFiles(session, &strict, "", 0, nullptr, nullptr, 2, hashes.data(), results.data()),
              -1);
    EXPECT_EQ(AddTorrentFiles(session, &strict, "", 0, nullptr, nullptr, 0, nullptr, nullptr), 0);
    ASSERT_EQ(DeleteSession(session, 10, 0), 1);

    // The next start adds the saved files in name order; a damaged resume file is kept
    // as ".bad" and its torrent still comes back, and the queue follows the order given.
    std::vector<std::string> saved = added;
    std::sort(saved.begin(), saved.end());
    {
        std::ofstream(folder + saved[2] + ".fastresume", std::ios::trunc) << "d8:file-format5:xx";
        ::unlink((folder + saved[2] + ".fastresume.old").c_str());
    }
    std::vector<std::string> savedFiles;
    for (const std::string &h : saved)
        savedFiles.push_back(folder + h + ".torrent");
    session = StartSession();
    ASSERT_NE(session, 0);
    Batch again = AddAll(session, save, savedFiles);
    EXPECT_EQ(again.added, 6);
    EXPECT_EQ(again.hashes, saved);
    EXPECT_EQ(QueuePositions(session, saved), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_TRUE(Exists(folder + saved[2] + ".fastresume.bad"));
    for (const std::string &h : saved)
        EXPECT_EQ(Status(session, h).paused, 1) << h << " keeps its saved state";
    DeleteSession(session, 5, 1);
}
