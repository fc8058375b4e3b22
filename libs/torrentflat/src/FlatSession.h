// One engine session: the libtorrent session, its torrents by info-hash, the alert
// thread that keeps resume data and metadata on disk, and the status table.
#pragma once

#include "LibTorrentFlat.h"
#include "ResumeStore.h"
#include "SessionRates.h"
#include "StatusRecord.h"
#include "UploadCap.h"

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_status.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace lt = libtorrent;

namespace ltflat {

// True when BRAMBLEWORTH_LOOPBACK_ONLY confines the run (bwrules::LoopbackOnly):
// the engine stays on 127.0.0.1.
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
    ResumeStore &Store() { return m_store; }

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
    std::vector<std::pair<std::string, lt::torrent_handle>> All() const;
    std::size_t Count() const;

    // The latest status record of a torrent: from the status table when it holds the
    // torrent, else asked directly (and kept). False for an unknown torrent.
    bool StatusRecord(const std::string &hash, TTorrentStatusRec &out);
    // Drops the kept status so the next read reflects a change just made.
    void Invalidate(const std::string &hash);
    // Torrents whose status changed since they were last taken, oldest change first, at
    // most max of them; the rest stay for the next call.
    std::vector<std::string> TakeChanged(std::size_t max);

    // Per-torrent rate limits as last set (libtorrent units, 0 = unlimited), kept here so
    // a status read needs no round trip to the network thread.
    void SetLimit(const std::string &hash, bool download, int limit);
    // (download, upload) as last set; zeros for an unknown torrent.
    std::pair<int, int> Limits(const std::string &hash) const;
    // Per-torrent upload caps on payload (see UploadCap.h).
    UploadCaps &Caps() { return m_uploadCaps; }
    // Each torrent's rates and the session's, from their byte counters (see SessionRates.h).
    const TorrentRates &Rates() const { return m_torrentRates; }

    // After a storage error (a full disk, a refused write, a missing file) the torrent
    // stops writing or stops altogether. This clears the error, checks the data again
    // when reads failed, and lets it continue. resume also restarts a torrent the error
    // paused. False when the torrent had no error.
    bool Recover(const std::string &hash, lt::torrent_handle &h, bool resume);
    // The user stopped the torrent: a storage error no longer explains its pause.
    void NoteUserPause(const std::string &hash);

    // The caller's alert categories (the engine ORs in its own needs).
    void SetUserMask(int32_t mask);
    int32_t PopUserAlerts(char *buffer, int32_t capacity);

    // Asks one torrent for resume data; the alert thread writes it. A torrent whose
    // answer is on its way is asked again once it arrives.
    void RequestResume(const std::string &hash, const lt::torrent_handle &h, lt::resume_data_flags_t flags);
    // Saves the resume data of every changed torrent, in batches the alert queue can
    // hold, waiting at most timeout.
    void SaveAllAndWait(std::chrono::milliseconds timeout);
    // Fixes the alert queue's size instead of growing it with the torrents.
    void PinAlertQueueSize(int size);

    // A torrent added without waiting on the network thread for it alone. The alert
    // thread lists it as soon as libtorrent answers, before it handles any other alert
    // about it, so a metadata, resume or error alert always finds it listed.
    struct PendingAdd
    {
        std::string hash;
        lt::add_torrent_params atp;
        int downloadLimit = 0; // kept as last set (libtorrent units)
        int uploadLimit = 0;
        bool askResume = false; // write its resume data at once
        bool resumed = false;   // continues from its resume data
        std::string savePath;   // where its data is
        // The all-time counts it starts with (from its resume data).
        std::int64_t countedDown = 0, countedUp = 0;
        // Filled in once answered.
        bool added = false;
        std::string error;

    private:
        friend class FlatSession;
        bool claimed = false;  // being settled
        bool answered = false; // settled
    };
    // Room in the alert queue for count more torrents' answers.
    void ExpectTorrents(std::size_t count) { GrowAlertQueue(Count() + count); }
    // Hands the add to libtorrent; the item must stay in place until WaitAdded returns.
    void PostAdd(PendingAdd &item);
    // Waits until every posted item has its answer.
    void WaitAdded(const std::vector<PendingAdd *> &items);
    // True while an add of the torrent is posted and not yet answered.
    bool AddPending(const std::string &hash) const;
    // Lists a torrent libtorrent has just added, with its limits; askResume also asks
    // for its resume data at once.
    void Adopt(const std::string &hash, const lt::torrent_handle &h, int downloadLimit, int uploadLimit,
               bool askResume, const std::string &savePath, std::int64_t countedDown = 0,
               std::int64_t countedUp = 0);
    // The folder the torrent's data is in, as libtorrent has it, kept from the add and
    // each finished move so asking needs no round trip; empty when not known here.
    std::string SavePath(const std::string &hash) const;

    // Calls in flight, so DeleteSession can wait for them.
    void EnterCall() { m_calls.fetch_add(1, std::memory_order_acq_rel); }
    void LeaveCall();
    void WaitForCalls();

    // Stops the alert thread and closes the libtorrent session. With ended given, the
    // libtorrent session's end runs in the background and ended is called once it is
    // over.
    void Close(int32_t timeoutSeconds, bool abort, std::function<void()> ended = {});

private:
    static void End(std::shared_ptr<lt::session> session);
    static void EmptyDownloadQueue(lt::session &session);

    struct Entry
    {
        lt::torrent_handle handle;
        PackedStatus status; // none until first read or refresh
        int downloadLimit = 0;
        int uploadLimit = 0;
        bool needSave = false;      // changed since its resume data was last written
        bool downloading = false;   // running and fetching pieces
        std::int64_t done = 0;       // bytes of the wanted pieces it has, as of its last status
        std::int64_t doneSaved = -1; // the same when its resume data was last written
        bool writeBlocked = false;  // libtorrent stopped writing after a storage error
        std::string storageError;   // the last storage error, while it holds
        bool pausedByError = false; // the error, not the user, stopped the torrent
        bool changed = false;       // listed in m_changed
        // The all-time counts it was added with: libtorrent's own all-time
        // counts take in a second's transfer only at the next second's tick.
        std::int64_t countedDown = 0, countedUp = 0;
        // Absolute, or none when not known; torrents in one folder share the text.
        std::shared_ptr<const std::string> savePath;
    };
    struct PendingResume
    {
        std::string hash;
        lt::resume_data_flags_t flags;
        bool again; // asked once more while the answer was on its way
    };

    void AlertLoop();
    void Handle(lt::alert *a);
    void HandleStateUpdate(const std::vector<lt::torrent_status> &statuses, lt::time_point at);
    // Torrents no longer reported keep no rates: their records say so and count as changed.
    void ZeroQuietRates();
    void HandleFileError(const lt::torrent_handle &h, const std::string &text, bool namesFile);
    void HandleAdded(const lt::add_torrent_alert &a);
    void SetSavePath(const std::string &hash, const std::string &savePath);
    // Lists the torrent (or notes the refusal) and marks the item answered. Only for
    // an item the caller claimed.
    void Settle(PendingAdd &item, const lt::torrent_handle &h, const lt::error_code &ec);
    // The answers lost or overdue: asks libtorrent for each torrent still waiting.
    void SettleByLookup(const std::vector<PendingAdd *> &items);
    void QueueResumeWrite(const lt::torrent_handle &h, lt::add_torrent_params params);
    void FlushResumeWrites();
    void RetryDroppedResume();
    // Asks every changed torrent (only the downloading ones with downloadingOnly)
    // for its resume data.
    void SaveChangedTorrents(bool downloadingOnly);
    void Ask(const lt::torrent_handle &h, lt::resume_data_flags_t flags);
    void Answered(const lt::torrent_handle &h);
    void WriteTorrentFile(const lt::torrent_handle &h);
    std::string HashOf(const lt::torrent_handle &h) const;
    // Under m_torrentsMutex, held exclusively.
    void MarkChanged(const std::string &hash, Entry &e);
    void ApplyInternalMask();
    void GrowAlertQueue(std::size_t torrents);
    int AlertQueueSize() const { return m_alertQueueSize.load(); }

    std::unique_ptr<lt::session> m_session;
    std::string m_torrentsFolder;
    ResumeStore m_store;

    std::mutex m_filesMutex; // taken before m_torrentsMutex, never after
    mutable std::shared_mutex m_torrentsMutex;
    std::unordered_map<std::string, Entry> m_torrents;
    std::deque<std::string> m_changed; // under m_torrentsMutex
    // The torrents whose needSave was set (some may have been cleared or gone
    // since), so a periodic save looks at those and not at every torrent.
    std::unordered_set<std::string> m_toSave; // under m_torrentsMutex
    std::shared_ptr<const std::string> m_lastSavePath; // under m_torrentsMutex, for sharing
    UploadCaps m_uploadCaps;
    TorrentRates m_torrentRates;

    std::mutex m_alertTextMutex;
    std::deque<std::string> m_alertTexts;
    std::atomic<int32_t> m_userMask{0};
    std::atomic<uint32_t> m_userCategories{0};
    std::atomic<int> m_alertQueueSize{0};
    std::atomic<bool> m_alertQueuePinned{false};

    std::mutex m_resumeMutex;
    std::condition_variable m_resumeCv;
    std::unordered_map<lt::torrent_handle, PendingResume> m_pendingResume;
    std::atomic<bool> m_resumeDropped{false};
    // Alert thread only: answers waiting to be written as one batch.
    std::vector<ResumeStore::Item> m_resumeWrites;
    std::vector<lt::torrent_handle> m_resumeWriters;

    mutable std::mutex m_addMutex; // taken before m_torrentsMutex, never after
    std::condition_variable m_addCv;
    std::unordered_map<std::string, PendingAdd *> m_pendingAdds;
    bool m_addAnswersLost = false; // under m_addMutex

    std::atomic<int> m_calls{0};
    std::atomic<int> m_callWaiters{0};
    std::mutex m_callMutex;
    std::condition_variable m_callCv;

    // A burst of adds or status reports just happened: the alert thread trims the heap
    // once it is over.
    std::atomic<bool> m_burst{false};
    std::atomic<bool> m_stop{false};
    std::thread m_alertThread;
};

} // namespace ltflat
