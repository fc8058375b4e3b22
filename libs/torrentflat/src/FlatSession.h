// One engine session: the libtorrent session, its torrents by info-hash, the alert
// thread that keeps resume data and metadata on disk, and the status cache.
#pragma once

#include "UploadCap.h"

#include <libtorrent/session.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_status.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace lt = libtorrent;

namespace ltflat {

// True when BRAMBLEWORTH_LOOPBACK_ONLY=1: the engine stays on 127.0.0.1.
bool LoopbackOnly();

class FlatSession
{
public:
    explicit FlatSession(lt::session_params params);
    ~FlatSession();
    FlatSession(const FlatSession &) = delete;
    FlatSession &operator=(const FlatSession &) = delete;

    lt::session &Session() { return *m_session; }
    // The torrents folder, fixed when the session was created.
    const std::string &Folder() const { return m_torrentsFolder; }

    // Applies settings, enforcing the network rule whatever the caller asked for.
    void Apply(lt::settings_pack pack);
    // Which peers the session's rate limits apply to (see the implementation).
    void SetLocalNetworkUnlimited(bool unlimited);

    // Torrents by lower-case 40-hex info-hash.
    std::optional<lt::torrent_handle> Find(const std::string &hash) const;
    void Insert(const std::string &hash, const lt::torrent_handle &handle);
    std::optional<lt::torrent_handle> Take(const std::string &hash);
    // Held while a torrent's files in the torrents folder are written or removed, so a
    // resume write racing a removal cannot bring a removed torrent's file back.
    std::unique_lock<std::mutex> LockFiles() { return std::unique_lock(m_filesMutex); }
    std::vector<lt::torrent_handle> All() const;
    std::size_t Count() const;

    // The latest status of a torrent: from the batch refresh when it holds the torrent,
    // else asked directly (and kept).
    std::optional<lt::torrent_status> Status(const std::string &hash, const lt::torrent_handle &h);
    // Drops the cached status so the next read reflects a change just made.
    void Invalidate(const std::string &hash);

    // Per-torrent rate limits as last set (libtorrent units, 0 = unlimited), kept here so
    // a status read needs no round trip to the network thread.
    void SetLimit(const std::string &hash, bool download, int limit);
    std::pair<int, int> Limits(const std::string &hash) const;
    // Per-torrent upload caps on payload (see UploadCap.h).
    UploadCaps &Caps() { return m_uploadCaps; }

    // The caller's alert categories (the engine ORs in its own needs).
    void SetUserMask(int32_t mask);
    int32_t PopUserAlerts(char *buffer, int32_t capacity);

    // Asks one torrent for resume data; the alert thread writes it.
    void RequestResume(const lt::torrent_handle &h, lt::resume_data_flags_t flags);
    // Saves the resume data of every changed torrent, waiting at most timeout.
    void SaveAllAndWait(std::chrono::milliseconds timeout);

    // Calls in flight, so DeleteSession can wait for them.
    void EnterCall();
    void LeaveCall();
    void WaitForCalls();

    // Stops the alert thread and closes the libtorrent session.
    void Close(int32_t timeoutSeconds, bool abort);

private:
    void AlertLoop();
    void Handle(lt::alert *a);
    void WriteResume(const lt::add_torrent_params &params);
    void WriteTorrentFile(const lt::torrent_handle &h);
    void ApplyInternalMask();
    void ResumeDone();

    std::unique_ptr<lt::session> m_session;
    std::string m_torrentsFolder;

    std::mutex m_filesMutex; // taken before m_torrentsMutex, never after
    mutable std::mutex m_torrentsMutex;
    std::unordered_map<std::string, lt::torrent_handle> m_torrents;
    std::unordered_map<std::string, lt::torrent_status> m_statusCache;
    std::unordered_map<std::string, std::pair<int, int>> m_limits; // download, upload
    UploadCaps m_uploadCaps;

    std::mutex m_alertTextMutex;
    std::deque<std::string> m_alertTexts;
    std::atomic<int32_t> m_userMask{0};
    std::atomic<uint32_t> m_userCategories{0};

    std::mutex m_resumeMutex;
    std::condition_variable m_resumeCv;
    int m_pendingResume = 0;

    std::mutex m_callMutex;
    std::condition_variable m_callCv;
    int m_calls = 0;

    std::atomic<bool> m_stop{false};
    std::thread m_alertThread;
};

} // namespace ltflat
