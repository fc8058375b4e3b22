#include "ResumeStore.h"

#include "EngineLog.h"
#include "FlatUtil.h"

#include <libtorrent/hex.hpp>
#include <libtorrent/read_resume_data.hpp>
#include <libtorrent/write_resume_data.hpp>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace ltflat {

namespace {

std::string TempName(const std::string &path)
{
    thread_local std::mt19937 rng{std::random_device{}()};
    return path + ".tmp" + std::to_string(rng() % 1000000);
}

// Writes data to a new file; flushes it to disk when sync is set.
bool WriteNew(const std::string &path, const std::vector<char> &data, bool sync)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    if (ok && sync) ok = ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    if (!ok) ::unlink(path.c_str());
    return ok;
}

// Keeps the current file as the previous copy without a moment in which neither exists.
void KeepPrevious(const std::string &path)
{
    const std::string old = path + ".old";
    const std::string temp = TempName(old);
    if (::link(path.c_str(), temp.c_str()) != 0) return; // nothing to keep yet
    if (::rename(temp.c_str(), old.c_str()) != 0) ::unlink(temp.c_str());
}

} // namespace

std::optional<lt::add_torrent_params> ParseResume(const std::vector<char> &bytes, const std::string &hash,
                                                  std::string &why)
{
    if (bytes.empty()) {
        why = "empty";
        return std::nullopt;
    }
    lt::error_code ec;
    lt::add_torrent_params atp =
        lt::read_resume_data(lt::span<const char>(bytes.data(), static_cast<long>(bytes.size())), ec);
    if (ec) {
        why = ec.message();
        return std::nullopt;
    }
    if (lt::aux::to_hex(atp.info_hashes.get_best().to_string()) != hash) {
        why = "it belongs to another torrent";
        return std::nullopt;
    }
    return atp;
}

ResumeStore::Loaded ResumeStore::Load(const std::string &hash, bool report)
{
    Loaded out;
    bool existed = false;
    std::string firstWhy;
    // The damaged bytes stay for a later look, as "<name>.bad"; the next save would
    // otherwise overwrite them.
    std::string kept;
    auto keptNote = [&kept] { return kept.empty() ? kept : kept + ")"; };
    const char *const copies[] = {".fastresume", ".fastresume.old"};
    for (const char *suffix : copies) {
        const std::string path = Path(hash, suffix);
        if (::access(path.c_str(), F_OK) != 0) {
            if (firstWhy.empty()) firstWhy = "missing";
            continue;
        }
        existed = true;
        std::string why;
        if (auto bytes = ReadWholeFile(path, kMaxResumeFileBytes, &why)) {
            if (auto atp = ParseResume(*bytes, hash, why)) {
                if (suffix != copies[0] && report)
                    Logf("%s.fastresume is %s: continuing from its previous copy%s", hash.c_str(),
                         firstWhy.c_str(), keptNote().c_str());
                out.params = std::move(atp);
                out.fromPrevious = suffix != copies[0];
                return out;
            }
            if (report && ::rename(path.c_str(), (path + ".bad").c_str()) == 0)
                kept += kept.empty() ? std::string(" (the damaged file is kept as ") + suffix + ".bad"
                                     : std::string(", ") + suffix + ".bad";
        }
        if (firstWhy.empty()) firstWhy = "damaged (" + why + ")";
    }
    if (!existed || !report) return out;
    kept = keptNote();
    auto recorded = ReadWholeFile(Path(hash, ".savepath"), 64 * 1024);
    if (recorded && !recorded->empty()) {
        out.savePath.assign(recorded->begin(), recorded->end());
        Logf("%s.fastresume is %s and has no usable previous copy: checking the data in %s%s", hash.c_str(),
             firstWhy.c_str(), out.savePath.c_str(), kept.c_str());
    } else {
        Logf("%s.fastresume is %s and has no usable previous copy: starting again%s", hash.c_str(),
             firstWhy.c_str(), kept.c_str());
    }
    return out;
}

bool ResumeStore::RecordSavePath(const std::string &hash, const std::string &savePath)
{
    {
        std::lock_guard lock(m_mutex);
        auto it = m_savePaths.find(hash);
        if (it != m_savePaths.end() && it->second == savePath) return true;
    }
    const std::string path = Path(hash, ".savepath");
    if (auto current = ReadWholeFile(path, 64 * 1024);
        !current || std::string(current->begin(), current->end()) != savePath) {
        // Only a fall-back for lost resume data: not worth a flush of its own.
        if (!WriteFileAtomically(path, savePath.data(), savePath.size(), false)) return false;
    }
    std::lock_guard lock(m_mutex);
    m_savePaths[hash] = savePath;
    return true;
}

std::size_t ResumeStore::Save(const std::vector<Item> &items)
{
    // A single file is flushed on its own; a batch is written first and flushed once.
    const bool single = items.size() == 1;
    std::vector<std::pair<std::string, const Item *>> written;
    written.reserve(items.size());
    for (const Item &item : items) {
        const std::string temp = TempName(Path(item.hash, ".fastresume"));
        if (WriteNew(temp, item.data, single))
            written.emplace_back(temp, &item);
        else
            Logf("Cannot write %s.fastresume: %s", item.hash.c_str(), std::strerror(errno));
    }
    if (!single && !written.empty()) {
        int dir = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::syncfs(dir);
            ::close(dir);
        }
    }
    std::size_t count = 0;
    for (auto &[temp, item] : written) {
        const std::string path = Path(item->hash, ".fastresume");
        KeepPrevious(path);
        if (::rename(temp.c_str(), path.c_str()) != 0) {
            Logf("Cannot write %s.fastresume: %s", item->hash.c_str(), std::strerror(errno));
            ::unlink(temp.c_str());
            continue;
        }
        ++count;
        if (!item->savePath.empty() && !RecordSavePath(item->hash, item->savePath))
            Logf("Cannot write %s.savepath", item->hash.c_str());
    }
    return count;
}

std::optional<std::vector<char>> ResumeStore::RebuildTorrentFile(const std::string &hash)
{
    // Quietly: the add that follows reads the resume data again and reports on it.
    Loaded loaded = Load(hash, false);
    if (!loaded.params || !loaded.params->ti) return std::nullopt;
    std::vector<char> bytes = lt::write_torrent_file_buf(*loaded.params, {});
    const std::string path = Path(hash, ".torrent");
    ::rename(path.c_str(), (path + ".bad").c_str());
    if (!WriteFileAtomically(path, bytes.data(), bytes.size())) {
        Logf("%s.torrent is damaged and cannot be written again", hash.c_str());
        return std::nullopt;
    }
    Logf("%s.torrent was damaged: made again from its resume data (the damaged file is kept as .bad)",
         hash.c_str());
    return bytes;
}

void ResumeStore::Remove(const std::string &hash)
{
    for (const char *suffix : {".fastresume", ".fastresume.old", ".savepath", ".torrent.bad",
                               ".fastresume.bad", ".fastresume.old.bad"})
        RemoveFileQuietly(Path(hash, suffix));
    std::lock_guard lock(m_mutex);
    m_savePaths.erase(hash);
}

} // namespace ltflat
