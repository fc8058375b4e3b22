// The files the engine keeps per torrent in the torrents folder: "<hash>.fastresume"
// with its previous copy "<hash>.fastresume.old", and "<hash>.savepath", the torrent's
// folder on its own, so a torrent whose resume data is lost is still checked where its
// data lies instead of starting again in the default folder.
#pragma once

#include <libtorrent/add_torrent_params.hpp>

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ltflat {

class ResumeStore
{
public:
    explicit ResumeStore(std::string folder) : m_folder(std::move(folder)) {}

    struct Loaded
    {
        // The saved state, when a copy of it could be read.
        std::optional<lt::add_torrent_params> params;
        // The params came from the previous copy: the newest should be written again.
        bool fromPrevious = false;
        // The recorded save path when no copy could be read but one had existed.
        std::string savePath;
    };
    // Reads the resume data of hash: the newest copy, else the previous one, else the
    // recorded save path. When report is set, each fall-back leaves one line in the log
    // and a damaged copy is kept as "<hash>.fastresume.bad" (".fastresume.old.bad").
    Loaded Load(const std::string &hash, bool report = true);

    struct Item
    {
        std::string hash;
        std::vector<char> data; // bencoded resume data
        std::string savePath;
    };
    // Writes each item's resume data atomically, keeping the copy it replaces, and
    // records a changed save path. One flush to disk covers the whole batch. Returns the
    // number written.
    std::size_t Save(const std::vector<Item> &items);

    // A damaged or lost "<hash>.torrent" made again from the metadata in its resume
    // data; the damaged file is kept as "<hash>.torrent.bad". Returns the new bytes.
    std::optional<std::vector<char>> RebuildTorrentFile(const std::string &hash);

    // Removes every file of hash but its ".torrent".
    void Remove(const std::string &hash);

    std::string Path(const std::string &hash, const char *suffix) const { return m_folder + hash + suffix; }

private:
    bool RecordSavePath(const std::string &hash, const std::string &savePath);

    std::string m_folder;
    std::mutex m_mutex;
    std::unordered_map<std::string, std::string> m_savePaths; // as last recorded
};

// Resume data of hash read from bytes; nothing when damaged or of another torrent
// (why says which).
std::optional<lt::add_torrent_params> ParseResume(const std::vector<char> &bytes, const std::string &hash,
                                                  std::string &why);

} // namespace ltflat
