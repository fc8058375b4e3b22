// Torrent-level entry points: adding, removing and controlling torrents.
#include "ApiHelpers.h"
#include "EngineLog.h"
#include "FlatSettings.h"
#include "HostFilter.h"

#include <libtorrent/hex.hpp>
#include <libtorrent/load_torrent.hpp>
#include <libtorrent/magnet_uri.hpp>
#include <libtorrent/read_resume_data.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_info.hpp>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

using namespace ltflat;

namespace {

std::string HexOf(const lt::info_hash_t &ih)
{
    return lt::aux::to_hex(ih.get_best().to_string());
}

void WriteHash(char *out, const std::string &hash)
{
    if (!out) return;
    std::memcpy(out, hash.data(), 40);
    out[40] = '\0';
}

// The ".torrent" bytes libtorrent may see: under the loopback rule without the trackers,
// web seeds and DHT nodes named by a host name.
std::vector<char> Admissible(const std::vector<char> &bytes, int &droppedHosts)
{
    return LoopbackOnly() ? WithoutNamedHosts(bytes, droppedHosts) : bytes;
}

std::shared_ptr<lt::torrent_info> ParseTorrent(const std::vector<char> &bytes, lt::error_code &ec)
{
    return std::make_shared<lt::torrent_info>(
        lt::span<const char>(bytes.data(), static_cast<long>(bytes.size())), ec, lt::from_span);
}

// The info-hash a file in the torrents folder is named after, when it is one of the
// engine's own "<hash>.torrent" files.
std::optional<std::string> OwnTorrentHash(const std::string &folder, const std::string &file)
{
    constexpr std::size_t kName = 40 + 8; // hash + ".torrent"
    if (file.size() != folder.size() + kName || file.compare(0, folder.size(), folder) != 0)
        return std::nullopt;
    if (file.compare(file.size() - 8, 8, ".torrent") != 0) return std::nullopt;
    std::string hash = file.substr(folder.size(), 40);
    auto key = HashArg(hash.c_str());
    if (!key || *key != hash) return std::nullopt;
    return key;
}

enum class Plan
{
    Refused,   // nothing to add, the reason logged
    Duplicate, // already in the session (or on its way) and duplicates are no error
    Add,       // item is ready for libtorrent
};

// Everything an add decides before libtorrent sees the torrent: the resume data,
// the folder, the flags and limits, the upload cap. Under the files lock, so the
// resume data read is the one on disk. torrentBytes is not written here.
Plan PlanAdd(FlatSession &s, lt::add_torrent_params atp, const TAddTorrentParamsRec &params,
             const std::string &savePath, const std::string &hash, int droppedHosts,
             FlatSession::PendingAdd &item)
{
    if (s.Find(hash) || s.AddPending(hash))
        return params.duplicate_is_error ? Plan::Refused : Plan::Duplicate;

    bool resumed = false;
    ResumeStore::Loaded stored = s.Store().Load(hash);
    const bool rewriteResume = stored.fromPrevious;
    if (stored.params) {
        // The saved state wins over the caller's defaults: the torrent continues in the
        // folder and with the flags it had, without a recheck.
        lt::add_torrent_params r = std::move(*stored.params);
        if (atp.ti) r.ti = atp.ti;
        if (r.trackers.empty()) {
            r.trackers = atp.trackers;
            r.tracker_tiers = atp.tracker_tiers;
        }
        if (r.save_path.empty()) r.save_path = savePath;
        // A storage error of an earlier run is tried again, not kept.
        r.flags &= ~(lt::torrent_flags::duplicate_is_error | lt::torrent_flags::upload_mode);
        atp = std::move(r);
        resumed = true;
    } else {
        // Resume data lost: the data is checked where it was, not downloaded again elsewhere.
        atp.save_path = stored.savePath.empty() ? savePath : stored.savePath;
        atp.storage_mode = lt::storage_mode_sparse;
        atp.flags = lt::torrent_flags::update_subscribe | lt::torrent_flags::apply_ip_filter;
        if (params.paused) atp.flags |= lt::torrent_flags::paused;
        if (params.auto_managed) atp.flags |= lt::torrent_flags::auto_managed;
        atp.max_connections = params.max_connections <= 0 ? -1 : params.max_connections;
        atp.max_uploads = params.max_uploads <= 0 ? -1 : params.max_uploads;
        atp.upload_limit = ToLtRate(params.torrent_upload_limit);
        atp.download_limit = ToLtRate(params.torrent_download_limit);
    }
    if (atp.save_path.empty()) {
        Log("Add refused: no save path");
        return Plan::Refused;
    }
    if (params.duplicate_is_error) atp.flags |= lt::torrent_flags::duplicate_is_error;
    if (LoopbackOnly()) droppedHosts += DropNamedHosts(atp);
    if (droppedHosts > 0)
        Logf("Loopback only: %s added without %d tracker, web seed or DHT node host name(s)", hash.c_str(),
             droppedHosts);

    item.hash = hash;
    item.downloadLimit = atp.download_limit;
    item.uploadLimit = atp.upload_limit;
    // Record the save path at once, so even a crash cannot restart it elsewhere.
    // A repaired one is written again at once, so its newest copy is good again.
    item.askResume = !resumed || rewriteResume;
    item.resumed = resumed;
    item.savePath = atp.save_path;
    s.Caps().Attach(hash, atp);
    item.atp = std::move(atp);
    return Plan::Add;
}

// The engine's own copy of a torrent added from elsewhere.
void KeepTorrentFile(FlatSession &s, const std::string &hash, const std::vector<char> *torrentBytes,
                     const std::string &sourcePath)
{
    if (!torrentBytes) return;
    std::string target = s.Folder() + hash + ".torrent";
    if (sourcePath != target && !WriteFileAtomically(target, torrentBytes->data(), torrentBytes->size()))
        Logf("Cannot write %s.torrent", hash.c_str());
}

// Shared tail of AddTorrentFile and AddMagnetLink. torrentBytes, when given, is the
// ".torrent" content to keep in the torrents folder.
int32_t AddCommon(FlatSession &s, lt::add_torrent_params atp, const TAddTorrentParamsRec &params,
                  const std::string &savePath, const std::string &hash, const std::vector<char> *torrentBytes,
                  const std::string &sourcePath, int droppedHosts, char *hashOut)
{
    // Held until the torrent is listed: its metadata or resume data can arrive
    // as soon as the engine has it, and the alert thread must then find it
    // listed, or the file would never be written.
    auto files = s.LockFiles();
    FlatSession::PendingAdd item;
    switch (PlanAdd(s, std::move(atp), params, savePath, hash, droppedHosts, item)) {
    case Plan::Refused:
        return 0;
    case Plan::Duplicate:
        WriteHash(hashOut, hash);
        return 1;
    case Plan::Add:
        break;
    }
    lt::error_code ec;
    item.countedDown = item.atp.total_downloaded;
    item.countedUp = item.atp.total_uploaded;
    lt::torrent_handle h = s.Session().add_torrent(std::move(item.atp), ec);
    if (ec || !h.is_valid()) {
        s.Caps().Erase(hash);
        Logf("Add %s refused: %s", hash.c_str(), ec.message().c_str());
        return 0;
    }
    s.Adopt(hash, h, item.downloadLimit, item.uploadLimit, item.askResume, item.savePath, item.countedDown,
            item.countedUp);
    KeepTorrentFile(s, hash, torrentBytes, sourcePath);
    Logf("Added %s%s", hash.c_str(), item.resumed ? " from its resume data" : "");
    WriteHash(hashOut, hash);
    return 1;
}

std::string SavePathOf(const TAddTorrentParamsRec &params, const char *savePath, int32_t savePathLen)
{
    std::string save = TextArg(savePath, savePathLen);
    if (save.empty()) save = RecordText(params.save_path, sizeof params.save_path, params.save_path_len);
    return save;
}

// A new file name must stay inside the torrent's folder.
bool SafeRelativeName(const std::string &name)
{
    if (name.empty() || name.front() == '/') return false;
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        std::string part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

template <typename Fn> int32_t Simple(const char *what, int32_t session, const char *hash, Fn &&fn)
{
    return WithTorrent(what, session, hash, 0,
                       [&](FlatSession &s, lt::torrent_handle &h, const std::string &key) {
                           fn(h);
                           s.Invalidate(key);
                           return 1;
                       });
}

// A ".torrent" file as the engine adds it: its metadata, trackers and web seeds,
// its info-hash and its bytes (made again from the resume data when the engine's
// own copy is damaged).
struct TorrentFile
{
    lt::add_torrent_params atp;
    std::string hash;
    std::vector<char> bytes;
    int dropped = 0; // host names left out under the loopback rule
};

std::optional<TorrentFile> ReadTorrentFile(FlatSession &s, const std::string &file)
{
    std::string why;
    auto bytes = ReadWholeFile(file, kMaxTorrentFileBytes, &why);
    int dropped = 0;
    lt::error_code ec;
    std::shared_ptr<lt::torrent_info> ti;
    if (bytes) ti = ParseTorrent(Admissible(*bytes, dropped), ec);
    if (!bytes || ec) {
        // The engine's own copy can be made again from the metadata in its resume data.
        auto own = OwnTorrentHash(s.Folder(), file);
        std::optional<std::vector<char>> rebuilt;
        if (own) {
            auto files = s.LockFiles();
            rebuilt = s.Store().RebuildTorrentFile(*own);
        }
        if (!rebuilt) {
            if (!bytes)
                Logf("Cannot read torrent file %s: %s", file.c_str(), why.c_str());
            else
                Logf("Invalid torrent file %s: %s", file.c_str(), ec.message().c_str());
            return std::nullopt;
        }
        bytes = std::move(rebuilt);
        dropped = 0;
        ec.clear();
        ti = ParseTorrent(Admissible(*bytes, dropped), ec);
        if (ec) return std::nullopt;
    }
    TorrentFile out;
    for (const lt::announce_entry &ae : ti->trackers()) {
        out.atp.trackers.push_back(ae.url);
        out.atp.tracker_tiers.push_back(ae.tier);
    }
    for (const lt::web_seed_entry &ws : ti->web_seeds())
        out.atp.url_seeds.push_back(ws.url);
    out.hash = HexOf(ti->info_hashes());
    out.atp.ti = std::move(ti);
    out.bytes = std::move(*bytes);
    out.dropped = dropped;
    return out;
}

} // namespace

extern "C" {

LTF_API int32_t AddTorrentFile(int32_t session, const TAddTorrentParamsRec *params, const char *savePath,
                               int32_t savePathLen, const char *fileName, int32_t fileNameLen, char *hashOut)
{
    if (!params || !hashOut) return 0;
    return WithSession("AddTorrentFile", session, 0, [&](FlatSession &s) -> int32_t {
        std::string file = TextArg(fileName, fileNameLen);
        std::optional<TorrentFile> t = ReadTorrentFile(s, file);
        if (!t) return 0;
        return AddCommon(s, std::move(t->atp), *params, SavePathOf(*params, savePath, savePathLen), t->hash,
                         &t->bytes, file, t->dropped, hashOut);
    });
}

LTF_API int32_t AddTorrentFiles(int32_t session, const TAddTorrentParamsRec *params, const char *savePath,
                                int32_t savePathLen, const char *const *fileNames,
                                const int32_t *fileNameLens, int32_t count, char *hashesOut, int32_t *results)
{
    if (!params || count < 0 || (count > 0 && (!fileNames || !fileNameLens || !hashesOut || !results)))
        return -1;
    return WithSession("AddTorrentFiles", session, -1, [&](FlatSession &s) -> int32_t {
        const std::string save = SavePathOf(*params, savePath, savePathLen);
        struct Slot
        {
            std::string file;
            std::vector<char> bytes;
        };
        std::vector<Slot> slots(static_cast<std::size_t>(count));
        // Sized once: the engine refers to the items until every one is answered.
        std::vector<FlatSession::PendingAdd> items(static_cast<std::size_t>(count));
        std::vector<FlatSession::PendingAdd *> posted;
        posted.reserve(items.size());
        s.ExpectTorrents(items.size());
        for (int32_t i = 0; i < count; ++i) {
            results[i] = 0;
            std::memset(hashesOut + std::size_t(i) * LTF_HASH_BUFFER_SIZE, 0, LTF_HASH_BUFFER_SIZE);
            slots[std::size_t(i)].file = TextArg(fileNames[i], fileNameLens[i]);
        }
        // The files are read and parsed a step ahead on a thread of their own while
        // this one reads the resume data and hands the torrents over in order.
        std::vector<std::optional<TorrentFile>> parsed(slots.size());
        std::mutex readMutex;
        std::condition_variable readCv;
        std::size_t ready = 0;
        std::thread reader([&] {
            for (std::size_t i = 0; i < slots.size(); ++i) {
                std::optional<TorrentFile> t;
                try {
                    t = ReadTorrentFile(s, slots[i].file);
                } catch (const std::exception &e) {
                    Logf("Cannot add torrent file %s: %s", slots[i].file.c_str(), e.what());
                }
                std::lock_guard lock(readMutex);
                parsed[i] = std::move(t);
                ready = i + 1;
                readCv.notify_one();
            }
        });
        // The engine refers to the posted items until they are answered, even when
        // this call fails half way.
        struct Settle
        {
            std::thread &reader;
            FlatSession &s;
            std::vector<FlatSession::PendingAdd *> &posted;
            ~Settle()
            {
                if (reader.joinable()) reader.join();
                s.WaitAdded(posted);
            }
        } settle{reader, s, posted};
        for (int32_t i = 0; i < count; ++i) {
            Slot &slot = slots[std::size_t(i)];
            std::optional<TorrentFile> t;
            {
                std::unique_lock lock(readMutex);
                readCv.wait(lock, [&] { return ready > std::size_t(i); });
                t = std::move(parsed[std::size_t(i)]);
            }
            if (!t) continue;
            FlatSession::PendingAdd &item = items[std::size_t(i)];
            Plan plan;
            {
                auto files = s.LockFiles();
                plan = PlanAdd(s, std::move(t->atp), *params, save, t->hash, t->dropped, item);
                // Posted in the order given, so the queue keeps that order.
                if (plan == Plan::Add) s.PostAdd(item);
            }
            if (plan == Plan::Refused) continue;
            WriteHash(hashesOut + std::size_t(i) * LTF_HASH_BUFFER_SIZE, t->hash);
            if (plan == Plan::Duplicate) {
                results[i] = 1;
                continue;
            }
            slot.bytes = std::move(t->bytes);
            posted.push_back(&item);
        }
        reader.join();
        s.WaitAdded(posted);
        posted.clear();
        int32_t added = 0, resumed = 0;
        for (int32_t i = 0; i < count; ++i) {
            FlatSession::PendingAdd &item = items[std::size_t(i)];
            if (item.hash.empty()) {
                added += results[i];
                continue;
            }
            if (!item.added) {
                Logf("Add %s refused: %s", item.hash.c_str(), item.error.c_str());
                std::memset(hashesOut + std::size_t(i) * LTF_HASH_BUFFER_SIZE, 0, LTF_HASH_BUFFER_SIZE);
                continue;
            }
            Slot &slot = slots[std::size_t(i)];
            KeepTorrentFile(s, item.hash, &slot.bytes, slot.file);
            results[i] = 1;
            ++added;
            if (item.resumed) ++resumed;
        }
        // One line for the lot: a start adds thousands.
        Logf("Added %d of %d torrent file(s), %d from their resume data", added, count, resumed);
        return added;
    });
}

LTF_API int32_t AddMagnetLink(int32_t session, const TAddTorrentParamsRec *params, const char *savePath,
                              int32_t savePathLen, const char *magnet, int32_t magnetLen, char *hashOut)
{
    if (!params || !hashOut) return 0;
    return WithSession("AddMagnetLink", session, 0, [&](FlatSession &s) -> int32_t {
        std::string uri = NormalizeMagnetLink(TextArg(magnet, magnetLen));
        lt::error_code ec;
        lt::add_torrent_params atp = lt::parse_magnet_uri(uri, ec);
        if (ec || (!atp.info_hashes.has_v1() && !atp.info_hashes.has_v2())) {
            Logf("Invalid magnet link: %s", ec ? ec.message().c_str() : "no info-hash");
            return 0;
        }
        std::string hash = HexOf(atp.info_hashes);
        int dropped = 0;
        // Metadata fetched in an earlier run is in the torrents folder already.
        if (auto bytes = ReadWholeFile(s.Folder() + hash + ".torrent", kMaxTorrentFileBytes)) {
            lt::error_code tec;
            auto ti = ParseTorrent(Admissible(*bytes, dropped), tec);
            if (!tec && HexOf(ti->info_hashes()) == hash) atp.ti = std::move(ti);
        }
        return AddCommon(s, std::move(atp), *params, SavePathOf(*params, savePath, savePathLen), hash,
                         nullptr, {}, dropped, hashOut);
    });
}

LTF_API int32_t RemoveTorrent(int32_t session, const char *hash, int32_t option)
{
    std::optional<std::string> key = HashArg(hash);
    if (!key) return 0;
    return WithSession("RemoveTorrent", session, 0, [&](FlatSession &s) -> int32_t {
        auto files = s.LockFiles();
        std::optional<lt::torrent_handle> h = s.Take(*key);
        if (!h) return 0;
        s.Session().remove_torrent(*h, option == 1 ? lt::session::delete_files : lt::remove_flags_t{});
        RemoveFileQuietly(s.Folder() + *key + ".torrent");
        s.Store().Remove(*key);
        Logf("Removed %s%s", key->c_str(), option == 1 ? " with its data" : "");
        return 1;
    });
}

LTF_API int32_t PauseTorrent(int32_t session, const char *hash)
{
    // Without clearing auto-management the queue would start the torrent again.
    return WithTorrent(
        "PauseTorrent", session, hash, 0, [&](FlatSession &s, lt::torrent_handle &h, const std::string &key) {
            h.unset_flags(lt::torrent_flags::auto_managed);
            h.pause();
            s.NoteUserPause(key);
            s.Invalidate(key);
            // Stopped is a state worth keeping at once; the answer comes after the pause.
            s.RequestResume(key, h,
                            lt::torrent_handle::only_if_modified | lt::torrent_handle::save_info_dict);
            return 1;
        });
}

LTF_API int32_t ResumeTorrent(int32_t session, const char *hash)
{
    return WithTorrent("ResumeTorrent", session, hash, 0,
                       [&](FlatSession &s, lt::torrent_handle &h, const std::string &key) {
                           s.Recover(key, h, true);
                           h.resume();
                           s.Invalidate(key);
                           return 1;
                       });
}

LTF_API int32_t RecheckTorrent(int32_t session, const char *hash)
{
    return Simple("RecheckTorrent", session, hash, [](lt::torrent_handle &h) { h.force_recheck(); });
}

LTF_API int32_t ReannounceTorrent(int32_t session, const char *hash)
{
    return Simple("ReannounceTorrent", session, hash, [](lt::torrent_handle &h) { h.force_reannounce(); });
}

LTF_API int32_t ScrapeTracker(int32_t session, const char *hash)
{
    return Simple("ScrapeTracker", session, hash, [](lt::torrent_handle &h) { h.scrape_tracker(); });
}

LTF_API int32_t ClearError(int32_t session, const char *hash)
{
    return WithTorrent("ClearError", session, hash, 0,
                       [&](FlatSession &s, lt::torrent_handle &h, const std::string &key) {
                           if (!s.Recover(key, h, false)) h.clear_error();
                           s.Invalidate(key);
                           return 1;
                       });
}

LTF_API int32_t MoveTorrentStorage(int32_t session, const char *hash, const char *path, int32_t pathLen)
{
    std::string target = TextArg(path, pathLen);
    if (target.empty()) return 0;
    return Simple("MoveTorrentStorage", session, hash,
                  [&](lt::torrent_handle &h) { h.move_storage(target); });
}

LTF_API int32_t QueueUp(int32_t session, const char *hash)
{
    return Simple("QueueUp", session, hash, [](lt::torrent_handle &h) { h.queue_position_up(); });
}

LTF_API int32_t QueueDown(int32_t session, const char *hash)
{
    return Simple("QueueDown", session, hash, [](lt::torrent_handle &h) { h.queue_position_down(); });
}

LTF_API int32_t QueueTop(int32_t session, const char *hash)
{
    return Simple("QueueTop", session, hash, [](lt::torrent_handle &h) { h.queue_position_top(); });
}

LTF_API int32_t QueueBottom(int32_t session, const char *hash)
{
    return Simple("QueueBottom", session, hash, [](lt::torrent_handle &h) { h.queue_position_bottom(); });
}

LTF_API int32_t SetDownloadLimit(int32_t session, const char *hash, int32_t limit)
{
    return WithTorrent("SetDownloadLimit", session, hash, 0,
                       [&](FlatSession &s, lt::torrent_handle &h, const std::string &key) {
                           h.set_download_limit(ToLtRate(limit));
                           s.SetLimit(key, true, ToLtRate(limit));
                           s.Invalidate(key);
                           return FromLtRate(h.download_limit());
                       });
}

LTF_API int32_t SetUploadLimit(int32_t session, const char *hash, int32_t limit)
{
    return WithTorrent("SetUploadLimit", session, hash, 0,
                       [&](FlatSession &s, lt::torrent_handle &, const std::string &key) {
                           s.Caps().SetLimit(key, ToLtRate(limit));
                           s.SetLimit(key, false, ToLtRate(limit));
                           s.Invalidate(key);
                           return FromLtRate(s.Limits(key).second);
                       });
}

LTF_API int32_t AutoManagedTorrent(int32_t session, const char *hash, int32_t flag)
{
    return Simple("AutoManagedTorrent", session, hash, [&](lt::torrent_handle &h) {
        if (flag)
            h.set_flags(lt::torrent_flags::auto_managed);
        else
            h.unset_flags(lt::torrent_flags::auto_managed);
    });
}

LTF_API int32_t SetSequential(int32_t session, const char *hash, int32_t flag)
{
    return Simple("SetSequential", session, hash, [&](lt::torrent_handle &h) {
        if (flag)
            h.set_flags(lt::torrent_flags::sequential_download);
        else
            h.unset_flags(lt::torrent_flags::sequential_download);
    });
}

LTF_API int32_t SetFilePriority(int32_t session, const char *hash, int32_t index, int32_t priority)
{
    if (priority < 0 || priority > 7 || index < 0) return 0;
    return WithTorrent("SetFilePriority", session, hash, 0,
                       [&](FlatSession &s, lt::torrent_handle &h, const std::string &key) -> int32_t {
                           auto ti = h.torrent_file();
                           if (!ti || index >= ti->num_files()) return 0;
                           h.file_priority(lt::file_index_t(index),
                                           lt::download_priority_t(static_cast<std::uint8_t>(priority)));
                           s.Invalidate(key);
                           return 1;
                       });
}

LTF_API int32_t RenameTorrentFile(int32_t session, const char *hash, int32_t index, const char *name,
                                  int32_t nameLen)
{
    std::string newName = TextArg(name, nameLen);
    if (index < 0 || !SafeRelativeName(newName)) return 0;
    return WithTorrent("RenameTorrentFile", session, hash, 0,
                       [&](FlatSession &, lt::torrent_handle &h, const std::string &) -> int32_t {
                           auto ti = h.torrent_file();
                           if (!ti || index >= ti->num_files()) return 0;
                           h.rename_file(lt::file_index_t(index), newName);
                           return 1;
                       });
}

} // extern "C"
