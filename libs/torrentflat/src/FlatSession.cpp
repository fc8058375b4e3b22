#include "FlatSession.h"
#include "BwRules.h"

#include "EngineLog.h"
#include "FlatSettings.h"
#include "FlatUtil.h"
#include "SessionCloser.h"
#include "StatusRecord.h"

#include <libtorrent/alert_types.hpp>
#include <libtorrent/hex.hpp>
#include <libtorrent/ip_filter.hpp>
#include <libtorrent/operations.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/write_resume_data.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <malloc.h>

namespace ltflat {

namespace {

// Alerts the engine needs itself, whatever the caller asked for: resume data and
// metadata (storage, status) and failures (error).
const lt::alert_category_t kInternalCategories =
    lt::alert_category::error | lt::alert_category::storage | lt::alert_category::status;

lt::alert_category_t MapUserMask(int32_t mask)
{
    // 0x1..0x40, 0x100 and 0x200 keep their meaning; the old "progress" bit became two.
    auto m = static_cast<uint32_t>(mask);
    lt::alert_category_t out = lt::alert_category_t(m & 0x37F);
    if (m & 0x80) out |= lt::alert_category::piece_progress | lt::alert_category::file_progress;
    return out;
}

// The record's rates are the measured ones (bytes moved over time), never libtorrent's
// fading averages.
void SetMeasuredRates(TTorrentStatusRec &rec, const TorrentRates::Rates &r)
{
    rec.download_rate = static_cast<float>(r.download);
    rec.upload_rate = static_cast<float>(r.upload);
    rec.download_payload_rate = static_cast<float>(r.payloadDownload);
    rec.upload_payload_rate = static_cast<float>(r.payloadUpload);
}

// Only a running torrent with peers moves bytes; checking moves none over the network.
bool IsMoving(const lt::torrent_status &st)
{
    if ((st.flags & lt::torrent_flags::paused) || st.num_peers == 0) return false;
    return st.state == lt::torrent_status::downloading || st.state == lt::torrent_status::finished ||
           st.state == lt::torrent_status::seeding || st.state == lt::torrent_status::downloading_metadata;
}

constexpr std::size_t kMaxQueuedAlertTexts = 5000;
constexpr auto kStatusRefreshInterval = std::chrono::milliseconds(500);
// What a status record needs of libtorrent: the name, and the copies the
// connected peers hold (without the flag libtorrent reports -1 for every
// torrent, which would read as no copy at all).
constexpr lt::status_flags_t kRecordStatusFlags =
    lt::torrent_handle::query_name | lt::torrent_handle::query_distributed_copies;
// Torrents that changed save their resume data this often, so a crash costs at most
// this much transfer. Unchanged torrents are skipped, so the cost follows the torrents
// that are actually moving data; half a minute keeps that to two small writes a minute
// each, while a crash loses about as much as a stall of the same length would.
constexpr auto kResumeSaveInterval = std::chrono::seconds(30);
// Downloading torrents save more often: what a crash loses of them is fetched again,
// and a few seconds of transfer is the most that should cost at any link speed. Few
// torrents download at once, so this adds a handful of small writes per interval.
constexpr auto kDownloadingResumeSaveInterval = std::chrono::seconds(5);
// Room in libtorrent's alert queue: a start-up or exit burst brings a handful of
// alerts per torrent, and an alert that does not fit is lost.
constexpr int kMinAlertQueue = 5000;
constexpr int kAlertsPerTorrent = 8;
// After a burst (hundreds of torrents added, or a status report of that many) glibc keeps
// the freed memory of the burst's short-lived buffers; once things are quiet for a moment,
// it is handed back to the system.
constexpr std::size_t kBurstSize = 500;
constexpr auto kTrimDelay = std::chrono::seconds(2);

std::string HexOf(const lt::info_hash_t &ih)
{
    return lt::aux::to_hex(ih.get_best().to_string());
}

bool IsStorageError(const lt::error_code &ec)
{
    return ec.category() == boost::system::generic_category() ||
           ec.category() == boost::system::system_category();
}

} // namespace

bool LoopbackOnly()
{
    return bwrules::LoopbackOnly();
}

FlatSession::FlatSession(lt::session_params params)
    : m_session(std::make_unique<lt::session>(std::move(params))), m_torrentsFolder(TorrentsFolder()),
      m_store(m_torrentsFolder)
{
    m_session->add_extension(m_uploadCaps.Plugin());
    SetLocalNetworkUnlimited(true);
    ApplyInternalMask();
    GrowAlertQueue(0);
    m_alertThread = std::thread([this] { AlertLoop(); });
}

FlatSession::~FlatSession()
{
    if (m_session) Close(0, true);
}

void FlatSession::Apply(lt::settings_pack pack)
{
    if (LoopbackOnly()) {
        pack.set_bool(lt::settings_pack::enable_dht, false);
        pack.set_bool(lt::settings_pack::enable_lsd, false);
        pack.set_bool(lt::settings_pack::enable_upnp, false);
        pack.set_bool(lt::settings_pack::enable_natpmp, false);
        pack.set_str(lt::settings_pack::outgoing_interfaces, "127.0.0.1");
        // Every peer here is 127.0.0.1: one connection per address would stop all transfers.
        pack.set_bool(lt::settings_pack::allow_multiple_connections_per_ip, true);
        if (pack.has_val(lt::settings_pack::listen_interfaces)) {
            std::string li = pack.get_str(lt::settings_pack::listen_interfaces);
            std::string port = "0";
            if (auto colon = li.find(':'); colon != std::string::npos) {
                std::size_t end = li.find(',', colon);
                port = li.substr(colon + 1, end == std::string::npos ? std::string::npos : end - colon - 1);
            }
            if (!li.empty()) pack.set_str(lt::settings_pack::listen_interfaces, "127.0.0.1:" + port);
        }
    }
    m_session->apply_settings(std::move(pack));
}

void FlatSession::SetLocalNetworkUnlimited(bool unlimited)
{
    using lt::address_v4;
    using lt::address_v6;
    auto bit = [](lt::peer_class_t c) { return 1u << static_cast<uint32_t>(c); };
    lt::ip_filter f;
    f.add_rule(boost::asio::ip::make_address_v4("0.0.0.0"),
               boost::asio::ip::make_address_v4("255.255.255.255"), bit(lt::session::global_peer_class_id));
    f.add_rule(boost::asio::ip::make_address_v6("::"),
               boost::asio::ip::make_address_v6("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"),
               bit(lt::session::global_peer_class_id));
    if (unlimited) {
        const char *ranges[][2] = {{"10.0.0.0", "10.255.255.255"},
                                   {"172.16.0.0", "172.31.255.255"},
                                   {"192.168.0.0", "192.168.255.255"},
                                   {"169.254.0.0", "169.254.255.255"},
                                   {"127.0.0.0", "127.255.255.255"}};
        for (auto &r : ranges) {
            // Under the loopback rule 127.0.0.1 stands in for the internet, so limits apply.
            if (LoopbackOnly() && std::strcmp(r[0], "127.0.0.0") == 0) continue;
            f.add_rule(boost::asio::ip::make_address_v4(r[0]), boost::asio::ip::make_address_v4(r[1]),
                       bit(lt::session::local_peer_class_id));
        }
    }
    m_session->set_peer_class_filter(f);
}

std::optional<lt::torrent_handle> FlatSession::Find(const std::string &hash) const
{
    std::shared_lock lock(m_torrentsMutex);
    auto it = m_torrents.find(hash);
    if (it == m_torrents.end() || !it->second.handle.is_valid()) return std::nullopt;
    return it->second.handle;
}

void FlatSession::Insert(const std::string &hash, const lt::torrent_handle &handle)
{
    std::size_t count;
    {
        std::unique_lock lock(m_torrentsMutex);
        Entry &e = m_torrents[hash];
        const bool listed = e.changed;
        e = Entry{};
        e.handle = handle;
        e.changed = listed;
        // Its first status is news to the caller.
        MarkChanged(hash, e);
        count = m_torrents.size();
    }
    GrowAlertQueue(count);
}

std::optional<lt::torrent_handle> FlatSession::Take(const std::string &hash)
{
    lt::torrent_handle h;
    {
        std::unique_lock lock(m_torrentsMutex);
        auto it = m_torrents.find(hash);
        if (it == m_torrents.end()) return std::nullopt;
        h = it->second.handle;
        m_torrents.erase(it);
    }
    m_uploadCaps.Erase(hash);
    m_torrentRates.Forget(hash);
    // A removed torrent may never answer; it must not hold up the wait at exit.
    std::lock_guard lock(m_resumeMutex);
    if (m_pendingResume.erase(h)) m_resumeCv.notify_all();
    return h;
}

std::vector<std::pair<std::string, lt::torrent_handle>> FlatSession::All() const
{
    std::shared_lock lock(m_torrentsMutex);
    std::vector<std::pair<std::string, lt::torrent_handle>> out;
    out.reserve(m_torrents.size());
    for (auto &[hash, e] : m_torrents)
        out.emplace_back(hash, e.handle);
    return out;
}

std::size_t FlatSession::Count() const
{
    std::shared_lock lock(m_torrentsMutex);
    return m_torrents.size();
}

bool FlatSession::StatusRecord(const std::string &hash, TTorrentStatusRec &out)
{
    lt::torrent_handle h;
    auto finish = [&out](const Entry &e) {
        e.status.Unpack(out);
        out.download_limit = FromLtRate(e.downloadLimit);
        out.upload_limit = FromLtRate(e.uploadLimit);
        // libtorrent shows no error while it merely stopped writing; the reason is ours.
        if (!e.storageError.empty() && (e.writeBlocked || out.error[0] != '\0'))
            CopyField(out.error, sizeof out.error, ReplaceControls(e.storageError));
    };
    {
        std::shared_lock lock(m_torrentsMutex);
        auto it = m_torrents.find(hash);
        if (it == m_torrents.end()) return false;
        if (it->second.status) {
            finish(it->second);
            return true;
        }
        h = it->second.handle;
    }
    lt::torrent_status st = h.status(kRecordStatusFlags);
    if (!st.handle.is_valid()) return false;
    TTorrentStatusRec rec{};
    FillStatus(rec, st);
    SetMeasuredRates(rec, m_torrentRates.Current(hash));
    PackedStatus packed(rec);
    std::unique_lock lock(m_torrentsMutex);
    auto it = m_torrents.find(hash);
    if (it == m_torrents.end()) return false;
    it->second.status = std::move(packed);
    it->second.writeBlocked = static_cast<bool>(st.flags & lt::torrent_flags::upload_mode);
    finish(it->second);
    return true;
}

void FlatSession::SetLimit(const std::string &hash, bool download, int limit)
{
    std::unique_lock lock(m_torrentsMutex);
    auto it = m_torrents.find(hash);
    if (it == m_torrents.end()) return;
    int &kept = download ? it->second.downloadLimit : it->second.uploadLimit;
    if (kept != std::max(0, limit)) MarkChanged(hash, it->second);
    kept = std::max(0, limit);
}

void FlatSession::MarkChanged(const std::string &hash, Entry &e)
{
    if (e.changed) return;
    e.changed = true;
    m_changed.push_back(hash);
}

std::vector<std::string> FlatSession::TakeChanged(std::size_t max)
{
    std::vector<std::string> out;
    std::unique_lock lock(m_torrentsMutex);
    out.reserve(std::min(max, m_changed.size()));
    while (out.size() < max && !m_changed.empty()) {
        auto it = m_torrents.find(m_changed.front());
        // A torrent removed meanwhile is no news.
        if (it != m_torrents.end() && it->second.changed) {
            it->second.changed = false;
            out.push_back(std::move(m_changed.front()));
        }
        m_changed.pop_front();
    }
    return out;
}

std::pair<int, int> FlatSession::Limits(const std::string &hash) const
{
    std::shared_lock lock(m_torrentsMutex);
    auto it = m_torrents.find(hash);
    if (it == m_torrents.end()) return {0, 0};
    return {it->second.downloadLimit, it->second.uploadLimit};
}

void FlatSession::Invalidate(const std::string &hash)
{
    std::unique_lock lock(m_torrentsMutex);
    if (auto it = m_torrents.find(hash); it != m_torrents.end()) {
        it->second.status.Reset();
        MarkChanged(hash, it->second);
    }
}

bool FlatSession::Recover(const std::string &hash, lt::torrent_handle &h, bool resume)
{
    lt::torrent_status st = h.status({});
    bool pausedByError = false, hadError = false;
    {
        std::unique_lock lock(m_torrentsMutex);
        if (auto it = m_torrents.find(hash); it != m_torrents.end()) {
            hadError = !it->second.storageError.empty();
            pausedByError = it->second.pausedByError;
            it->second.storageError.clear();
            it->second.pausedByError = false;
            it->second.writeBlocked = false;
            it->second.status.Reset();
            MarkChanged(hash, it->second);
        }
    }
    const bool blocked = static_cast<bool>(st.flags & lt::torrent_flags::upload_mode);
    if (!st.errc && !blocked && !hadError) return false;
    h.clear_error();
    if (blocked) h.unset_flags(lt::torrent_flags::upload_mode);
    // A failed read means data the torrent counted on may be gone: check it all again.
    // A failed write needs no check, the pieces it hit were never counted.
    if (st.errc) h.force_recheck();
    if (resume || pausedByError) h.resume();
    Logf("Storage error of %s cleared: %s", hash.c_str(), st.errc ? "checking its data again" : "continuing");
    RequestResume(hash, h, lt::torrent_handle::save_info_dict);
    return true;
}

void FlatSession::NoteUserPause(const std::string &hash)
{
    std::unique_lock lock(m_torrentsMutex);
    if (auto it = m_torrents.find(hash); it != m_torrents.end()) it->second.pausedByError = false;
}

void FlatSession::ApplyInternalMask()
{
    lt::settings_pack pack;
    pack.set_int(lt::settings_pack::alert_mask,
                 static_cast<int>(static_cast<uint32_t>(kInternalCategories | MapUserMask(m_userMask))));
    m_session->apply_settings(std::move(pack));
}

void FlatSession::GrowAlertQueue(std::size_t torrents)
{
    if (m_alertQueuePinned) return;
    const auto needed = static_cast<int>(std::min<std::size_t>(torrents * kAlertsPerTorrent + kMinAlertQueue,
                                                               std::numeric_limits<int>::max() / 2));
    int current = m_alertQueueSize.load();
    if (needed <= current) return;
    // Grown in steps, so adding thousands of torrents does not resize it thousands of times.
    const int size = std::max(needed, current + current / 2);
    if (!m_alertQueueSize.compare_exchange_strong(current, size)) return;
    lt::settings_pack pack;
    pack.set_int(lt::settings_pack::alert_queue_size, size);
    m_session->apply_settings(std::move(pack));
}

void FlatSession::PinAlertQueueSize(int size)
{
    m_alertQueuePinned = true;
    m_alertQueueSize = size;
    lt::settings_pack pack;
    pack.set_int(lt::settings_pack::alert_queue_size, size);
    m_session->apply_settings(std::move(pack));
}

void FlatSession::SetUserMask(int32_t mask)
{
    m_userMask = mask;
    m_userCategories = static_cast<uint32_t>(MapUserMask(mask));
    ApplyInternalMask();
}

int32_t FlatSession::PopUserAlerts(char *buffer, int32_t capacity)
{
    if (capacity <= 0) return 0;
    std::lock_guard lock(m_alertTextMutex);
    std::string out;
    int32_t count = 0;
    const auto cap = static_cast<std::size_t>(capacity);
    while (!m_alertTexts.empty()) {
        std::string item = CommaItem(m_alertTexts.front());
        std::size_t need = item.size() + (out.empty() ? 0 : 1);
        if (out.size() + need > cap) {
            if (count > 0) break;
            // A single alert longer than the whole buffer: shorten its text so it still goes.
            std::string text = m_alertTexts.front();
            while (!text.empty() && CommaItem(text).size() > cap)
                text.resize(Utf8Cut(text, text.size() - std::max<std::size_t>(1, text.size() / 8)));
            item = CommaItem(text);
            if (item.size() > cap) item.clear();
            need = item.size();
        }
        if (!out.empty()) out += ',';
        out += item;
        m_alertTexts.pop_front();
        ++count;
    }
    std::memcpy(buffer, out.data(), out.size());
    buffer[out.size()] = '\0';
    return count;
}

void FlatSession::RequestResume(const std::string &hash, const lt::torrent_handle &h,
                                lt::resume_data_flags_t flags)
{
    {
        std::lock_guard lock(m_resumeMutex);
        auto [it, added] = m_pendingResume.emplace(h, PendingResume{hash, flags, false});
        if (!added) {
            // The answer on its way may predate the change behind this request: ask
            // again once it is in.
            it->second.again = true;
            if (!(flags & lt::torrent_handle::only_if_modified))
                it->second.flags &= ~lt::torrent_handle::only_if_modified;
            it->second.flags |= flags & lt::torrent_handle::save_info_dict;
            return;
        }
    }
    Ask(h, flags);
}

void FlatSession::Ask(const lt::torrent_handle &h, lt::resume_data_flags_t flags)
{
    try {
        h.save_resume_data(flags);
    } catch (const std::exception &) {
        // The torrent is gone: no answer will come.
        std::lock_guard lock(m_resumeMutex);
        if (m_pendingResume.erase(h)) m_resumeCv.notify_all();
    }
}

void FlatSession::Answered(const lt::torrent_handle &h)
{
    lt::resume_data_flags_t flags;
    {
        std::lock_guard lock(m_resumeMutex);
        auto it = m_pendingResume.find(h);
        if (it == m_pendingResume.end()) return;
        if (!it->second.again || !h.is_valid()) {
            m_pendingResume.erase(it);
            m_resumeCv.notify_all();
            return;
        }
        it->second.again = false;
        flags = it->second.flags;
    }
    Ask(h, flags);
}

void FlatSession::SaveAllAndWait(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Never more questions in flight than the alert queue has room for answers.
    const std::size_t batch = static_cast<std::size_t>(std::max(64, AlertQueueSize() / 4));
    std::size_t asked = 0;
    for (const auto &[hash, h] : All()) {
        {
            std::unique_lock lock(m_resumeMutex);
            if (!m_resumeCv.wait_until(lock, deadline, [&] { return m_pendingResume.size() < batch; })) break;
        }
        RequestResume(hash, h, lt::torrent_handle::only_if_modified | lt::torrent_handle::save_info_dict);
        ++asked;
    }
    std::unique_lock lock(m_resumeMutex);
    if (!m_resumeCv.wait_until(lock, deadline, [this] { return m_pendingResume.empty(); }))
        Logf("Resume data: %zu torrent(s) did not answer in time (%zu asked)", m_pendingResume.size(), asked);
}

void FlatSession::LeaveCall()
{
    // Calls come one after another from several workers, so the count drops to
    // zero at almost every call; only a waiting DeleteSession needs the lock.
    if (m_calls.fetch_sub(1) == 1 && m_callWaiters.load() > 0) {
        std::lock_guard lock(m_callMutex);
        m_callCv.notify_all();
    }
}

void FlatSession::WaitForCalls()
{
    std::unique_lock lock(m_callMutex);
    // Sequentially consistent with LeaveCall: either the leaving call sees a
    // waiter, or the waiter sees the count at zero.
    ++m_callWaiters;
    m_callCv.wait(lock, [this] { return m_calls.load() == 0; });
    --m_callWaiters;
}

void FlatSession::Close(int32_t timeoutSeconds, bool abort, std::function<void()> ended)
{
    m_stop = true;
    // Any alert ends the alert thread's wait at once.
    m_session->post_session_stats();
    if (m_alertThread.joinable()) m_alertThread.join();
    lt::settings_pack pack;
    // Zero suppresses the trackers' "stopped" announces altogether.
    pack.set_int(lt::settings_pack::stop_tracker_timeout, abort ? 0 : std::max(1, timeoutSeconds));
    m_session->apply_settings(std::move(pack));
    std::shared_ptr<lt::session> session(std::move(m_session));
    if (!ended) {
        End(std::move(session));
        return;
    }
    CloseInBackground([session = std::move(session), ended = std::move(ended)]() mutable {
        End(std::move(session));
        ended();
    });
}

void FlatSession::End(std::shared_ptr<lt::session> session)
{
    EmptyDownloadQueue(*session);
    lt::session_proxy proxy = session->abort();
    session.reset();
} // the proxy's destructor waits for the network thread to finish

void FlatSession::EmptyDownloadQueue(lt::session &session)
{
    // libtorrent's abort takes the torrents out of its download queue in no useful
    // order, and each one taken out moves every one behind it up a place: with
    // thousands queued that is most of the session's end. Taken out from the back,
    // each goes at once. Nothing reads alerts any more, so their removal is silent.
    std::vector<lt::torrent_status> queued;
    try {
        queued = session.get_torrent_status(
            [](const lt::torrent_status &st) { return st.queue_position >= lt::queue_position_t{0}; }, {});
    } catch (const std::exception &) {
        return;
    }
    std::sort(queued.begin(), queued.end(), [](const lt::torrent_status &a, const lt::torrent_status &b) {
        return a.queue_position > b.queue_position;
    });
    for (const lt::torrent_status &st : queued)
        session.remove_torrent(st.handle);
}

void FlatSession::AlertLoop()
{
    auto lastUpdate = std::chrono::steady_clock::now();
    auto lastSave = lastUpdate;
    auto lastDownloadingSave = lastUpdate;
    std::vector<lt::alert *> alerts;
    auto trimAt = std::chrono::steady_clock::time_point::max(); // none due
    while (!m_stop) {
        // Alerts end the wait at once; the timed work below is due at the next
        // status refresh at the soonest, so idle the thread wakes twice a second.
        {
            const auto now = std::chrono::steady_clock::now();
            const auto due = std::min(lastUpdate + kStatusRefreshInterval, trimAt);
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - now);
            m_session->wait_for_alert(
                std::clamp(wait, std::chrono::milliseconds(1),
                           std::chrono::duration_cast<std::chrono::milliseconds>(kStatusRefreshInterval)));
        }
        m_session->pop_alerts(&alerts);
        for (lt::alert *a : alerts) {
            try {
                Handle(a);
            } catch (const std::exception &e) {
                Logf("Alert handling failed: %s", e.what());
            }
        }
        FlushResumeWrites();
        ZeroQuietRates();
        if (m_resumeDropped.exchange(false)) RetryDroppedResume();
        auto now = std::chrono::steady_clock::now();
        if (m_burst.exchange(false)) trimAt = now + kTrimDelay;
        if (now >= trimAt) {
            ::malloc_trim(0);
            trimAt = std::chrono::steady_clock::time_point::max();
        }
        if (now - lastUpdate >= kStatusRefreshInterval) {
            m_session->post_torrent_updates(kRecordStatusFlags);
            lastUpdate = now;
        }
        if (now - lastSave >= kResumeSaveInterval) {
            SaveChangedTorrents(false);
            lastSave = lastDownloadingSave = now;
        } else if (now - lastDownloadingSave >= kDownloadingResumeSaveInterval) {
            SaveChangedTorrents(true);
            lastDownloadingSave = now;
        }
    }
    FlushResumeWrites();
}

std::string FlatSession::HashOf(const lt::torrent_handle &h) const
{
    try {
        return HexOf(h.info_hashes());
    } catch (const std::exception &) {
        return {};
    }
}

void FlatSession::Handle(lt::alert *a)
{
    if (auto *su = lt::alert_cast<lt::state_update_alert>(a)) {
        HandleStateUpdate(su->status, su->timestamp());
        return; // the engine's own machinery, never shown to the caller
    }
    if (auto *rd = lt::alert_cast<lt::save_resume_data_alert>(a)) {
        QueueResumeWrite(rd->handle, std::move(rd->params));
    } else if (auto *rf = lt::alert_cast<lt::save_resume_data_failed_alert>(a)) {
        // "Not modified" is an answer too: the file on disk is current.
        Answered(rf->handle);
        // The answer the engine asked for, thousands at a time at exit: neither a
        // failure to log nor news for the caller.
        if (rf->error == lt::errors::resume_data_not_modified) return;
    } else if (auto *added = lt::alert_cast<lt::add_torrent_alert>(a)) {
        HandleAdded(*added);
    } else if (auto *dropped = lt::alert_cast<lt::alerts_dropped_alert>(a)) {
        if (dropped->dropped_alerts.test(lt::save_resume_data_alert::alert_type) ||
            dropped->dropped_alerts.test(lt::save_resume_data_failed_alert::alert_type))
            m_resumeDropped = true;
        if (dropped->dropped_alerts.test(lt::add_torrent_alert::alert_type)) {
            std::lock_guard lock(m_addMutex);
            m_addAnswersLost = true;
            m_addCv.notify_all();
        }
    } else if (auto *md = lt::alert_cast<lt::metadata_received_alert>(a)) {
        WriteTorrentFile(md->handle);
        RequestResume(HashOf(md->handle), md->handle, lt::torrent_handle::save_info_dict);
    } else if (auto *fin = lt::alert_cast<lt::torrent_finished_alert>(a)) {
        RequestResume(HashOf(fin->handle), fin->handle, lt::torrent_handle::save_info_dict);
    } else if (auto *mv = lt::alert_cast<lt::storage_moved_alert>(a)) {
        SetSavePath(HashOf(mv->handle), mv->storage_path());
        RequestResume(HashOf(mv->handle), mv->handle, lt::torrent_handle::save_info_dict);
    } else if (auto *fr = lt::alert_cast<lt::file_renamed_alert>(a)) {
        RequestResume(HashOf(fr->handle), fr->handle, lt::torrent_handle::save_info_dict);
    } else if (auto *fe = lt::alert_cast<lt::file_error_alert>(a)) {
        if (IsStorageError(fe->error)) {
            const std::string file = fe->filename();
            HandleFileError(fe->handle,
                            fe->error.message() +
                                (file.empty()
                                     ? std::string()
                                     : " (" + std::string(lt::operation_name(fe->op)) + ": " + file + ")"),
                            !file.empty());
        }
    }
    if (a->category() & lt::alert_category::error) Log(a->message());

    if (!(a->category() & lt::alert_category_t(m_userCategories.load()))) return;
    std::lock_guard lock(m_alertTextMutex);
    // Control characters would split the caller's log lines; blanks are quoted instead.
    std::string text = a->message();
    for (char &c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    m_alertTexts.push_back(std::move(text));
    if (m_alertTexts.size() > kMaxQueuedAlertTexts) m_alertTexts.pop_front();
}

void FlatSession::HandleStateUpdate(const std::vector<lt::torrent_status> &statuses, lt::time_point at)
{
    static_assert(std::is_same_v<lt::time_point, TorrentRates::Clock::time_point>,
                  "reports timed by our clock");
    // Only torrents whose status changed are reported; their records are built here,
    // outside the lock, and swapped in at once.
    struct Update
    {
        std::string hash;
        PackedStatus record;
        bool needSave, writeBlocked, failed, downloading;
        std::int64_t done;
    };
    if (statuses.size() >= kBurstSize) m_burst = true;
    std::vector<Update> updates;
    updates.reserve(statuses.size());
    for (const lt::torrent_status &st : statuses) {
        TTorrentStatusRec rec{};
        FillStatus(rec, st);
        std::string hash = HexOf(st.info_hashes);
        SetMeasuredRates(rec,
                         m_torrentRates.Observe(hash, at,
                                                {st.total_download, st.total_upload,
                                                 st.total_payload_download, st.total_payload_upload},
                                                IsMoving(st), st.state == lt::torrent_status::downloading));
        updates.push_back(
            {std::move(hash), PackedStatus(rec), st.need_save_resume,
             static_cast<bool>(st.flags & lt::torrent_flags::upload_mode), static_cast<bool>(st.errc),
             st.state == lt::torrent_status::downloading && !(st.flags & lt::torrent_flags::paused),
             st.total_done});
    }
    std::unique_lock lock(m_torrentsMutex);
    for (Update &u : updates) {
        auto it = m_torrents.find(u.hash);
        if (it == m_torrents.end()) continue;
        Entry &e = it->second;
        e.status = std::move(u.record);
        MarkChanged(it->first, e);
        if (u.needSave && !e.needSave) m_toSave.insert(it->first);
        e.needSave = e.needSave || u.needSave;
        e.writeBlocked = u.writeBlocked;
        e.downloading = u.downloading;
        e.done = u.done;
        // libtorrent retries on its own after a while; once it writes again the error is past.
        if (!u.writeBlocked && !u.failed) {
            e.storageError.clear();
            e.pausedByError = false;
        }
    }
}

void FlatSession::ZeroQuietRates()
{
    const std::vector<std::string> quiet = m_torrentRates.Expire(lt::clock_type::now());
    if (quiet.empty()) return;
    std::unique_lock lock(m_torrentsMutex);
    for (const std::string &hash : quiet) {
        auto it = m_torrents.find(hash);
        if (it == m_torrents.end() || !it->second.status) continue;
        TTorrentStatusRec rec;
        it->second.status.Unpack(rec);
        SetMeasuredRates(rec, {});
        it->second.status = PackedStatus(rec);
        MarkChanged(it->first, it->second);
    }
}

void FlatSession::Adopt(const std::string &hash, const lt::torrent_handle &h, int downloadLimit,
                        int uploadLimit, bool askResume, const std::string &savePath,
                        std::int64_t countedDown, std::int64_t countedUp)
{
    Insert(hash, h);
    {
        std::unique_lock lock(m_torrentsMutex);
        if (auto it = m_torrents.find(hash); it != m_torrents.end()) {
            it->second.countedDown = countedDown;
            it->second.countedUp = countedUp;
        }
    }
    SetSavePath(hash, savePath);
    SetLimit(hash, true, std::max(0, downloadLimit));
    SetLimit(hash, false, std::max(0, uploadLimit));
    if (askResume) RequestResume(hash, h, lt::torrent_handle::save_info_dict);
}

void FlatSession::SetSavePath(const std::string &hash, const std::string &savePath)
{
    // libtorrent makes a relative folder absolute its own way: only an absolute one is
    // known to be what it reports.
    std::unique_lock lock(m_torrentsMutex);
    if (auto it = m_torrents.find(hash); it != m_torrents.end()) {
        if (savePath.empty() || savePath.front() != '/') {
            it->second.savePath.reset();
            return;
        }
        // Thousands of torrents added together mostly share their folder.
        if (!m_lastSavePath || *m_lastSavePath != savePath)
            m_lastSavePath = std::make_shared<const std::string>(savePath);
        it->second.savePath = m_lastSavePath;
    }
}

std::string FlatSession::SavePath(const std::string &hash) const
{
    std::shared_lock lock(m_torrentsMutex);
    auto it = m_torrents.find(hash);
    return it == m_torrents.end() || !it->second.savePath ? std::string() : *it->second.savePath;
}

void FlatSession::PostAdd(PendingAdd &item)
{
    {
        std::lock_guard lock(m_addMutex);
        m_pendingAdds[item.hash] = &item;
    }
    item.countedDown = item.atp.total_downloaded;
    item.countedUp = item.atp.total_uploaded;
    // libtorrent keeps the parameters in its answer; the item's copy is done with.
    m_session->async_add_torrent(std::move(item.atp));
    item.atp = lt::add_torrent_params{};
}

bool FlatSession::AddPending(const std::string &hash) const
{
    std::lock_guard lock(m_addMutex);
    return m_pendingAdds.count(hash) != 0;
}

void FlatSession::HandleAdded(const lt::add_torrent_alert &a)
{
    std::string hash;
    if (a.handle.is_valid())
        hash = HashOf(a.handle);
    else if (a.params.ti)
        hash = HexOf(a.params.ti->info_hashes());
    else
        hash = HexOf(a.params.info_hashes);
    PendingAdd *item = nullptr;
    {
        std::lock_guard lock(m_addMutex);
        auto it = m_pendingAdds.find(hash);
        // A blocking add answers its caller directly.
        if (it == m_pendingAdds.end() || it->second->claimed) return;
        item = it->second;
        item->claimed = true;
    }
    Settle(*item, a.handle, a.error);
}

void FlatSession::Settle(PendingAdd &item, const lt::torrent_handle &h, const lt::error_code &ec)
{
    const bool added = !ec && h.is_valid();
    if (added) {
        Adopt(item.hash, h, item.downloadLimit, item.uploadLimit, item.askResume, item.savePath,
              item.countedDown, item.countedUp);
    } else {
        m_uploadCaps.Erase(item.hash);
        item.error = ec ? ec.message() : std::string("no answer from the engine");
    }
    std::lock_guard lock(m_addMutex);
    item.added = added;
    item.answered = true;
    auto it = m_pendingAdds.find(item.hash);
    if (it != m_pendingAdds.end() && it->second == &item) m_pendingAdds.erase(it);
    // The waiters' items are all answered once none is left: one wake-up per batch,
    // not one per torrent.
    if (m_pendingAdds.empty()) m_addCv.notify_all();
}

void FlatSession::SettleByLookup(const std::vector<PendingAdd *> &items)
{
    for (PendingAdd *item : items) {
        {
            std::lock_guard lock(m_addMutex);
            if (item->claimed) continue;
            item->claimed = true;
        }
        // A blocking call: every add posted before it has been carried out by now.
        lt::torrent_handle h;
        lt::sha1_hash best;
        if (item->hash.size() == 40 && lt::aux::from_hex({item->hash.data(), 40}, best.data()))
            h = m_session->find_torrent(best);
        Settle(*item, h, {});
    }
}

void FlatSession::WaitAdded(const std::vector<PendingAdd *> &items)
{
    // The answers normally come within moments; a lost or overdue one is looked up.
    constexpr auto kOverdue = std::chrono::seconds(30);
    std::unique_lock lock(m_addMutex);
    auto allAnswered = [&items] {
        return std::all_of(items.begin(), items.end(), [](const PendingAdd *i) { return i->answered; });
    };
    auto deadline = std::chrono::steady_clock::now() + kOverdue;
    while (!allAnswered()) {
        m_addCv.wait_until(lock, deadline, [&] { return m_addAnswersLost || allAnswered(); });
        if (allAnswered()) break;
        if (!m_addAnswersLost && std::chrono::steady_clock::now() < deadline) continue;
        m_addAnswersLost = false;
        lock.unlock();
        Logf("Add: answers lost or overdue; looking the torrents up");
        SettleByLookup(items);
        lock.lock();
        deadline = std::chrono::steady_clock::now() + kOverdue;
    }
    if (items.size() >= kBurstSize) m_burst = true;
}

void FlatSession::HandleFileError(const lt::torrent_handle &h, const std::string &text, bool namesFile)
{
    const std::string hash = HashOf(h);
    std::unique_lock lock(m_torrentsMutex);
    auto it = m_torrents.find(hash);
    if (it == m_torrents.end()) return;
    // A failure that names no file (a mapped page that could not be backed, say) follows
    // the one that does and says less.
    if (namesFile || it->second.storageError.empty()) it->second.storageError = text;
    it->second.status.Reset();
    MarkChanged(hash, it->second);
    // Only a torrent that ran can fail reading or writing its data.
    it->second.pausedByError = true;
}

void FlatSession::QueueResumeWrite(const lt::torrent_handle &h, lt::add_torrent_params params)
{
    const std::string hash = HexOf(params.info_hashes);
    std::optional<std::pair<std::int64_t, std::int64_t>> counted;
    {
        std::shared_lock lock(m_torrentsMutex);
        auto it = m_torrents.find(hash);
        if (it != m_torrents.end() && it->second.pausedByError) {
            // Saved as it was before the error, so a restart continues once the cause is gone.
            params.flags &= ~lt::torrent_flags::paused;
            // The pread/pwrite back end closes its files without checking the last flush, so
            // around a failed write a block can count as written that never reached the disk;
            // a restart then fails the piece on a short read. Pieces not yet verified are
            // fetched again instead.
            params.unfinished_pieces.clear();
        }
        // libtorrent's own upload limit is the cap's working value; the user's cap is kept.
        if (it != m_torrents.end()) {
            params.upload_limit = it->second.uploadLimit;
            counted = {it->second.countedDown, it->second.countedUp};
        }
    }
    // The all-time counts in the answer lack the transfer since libtorrent's
    // last second's tick: a download that ends (or a session closed) before
    // the next one would keep a count short of what came, for good when no
    // later change writes the data again. This run's counts are exact.
    if (counted) {
        try {
            const lt::torrent_status st = h.status(lt::status_flags_t{});
            params.total_downloaded =
                std::max(params.total_downloaded, counted->first + st.total_payload_download);
            params.total_uploaded =
                std::max(params.total_uploaded, counted->second + st.total_payload_upload);
        } catch (const std::exception &) {
            // The torrent is gone: its data is not written anyway.
        }
    }
    // A storage error is not saved: a restart tries again.
    params.flags &= ~lt::torrent_flags::upload_mode;
    ResumeStore::Item item;
    item.hash = hash;
    item.savePath = params.save_path;
    item.data = lt::write_resume_data_buf(params);
    m_resumeWrites.push_back(std::move(item));
    m_resumeWriters.push_back(h);
}

void FlatSession::FlushResumeWrites()
{
    if (m_resumeWrites.empty()) return;
    {
        auto files = LockFiles();
        {
            // A torrent removed meanwhile must not get its resume file back.
            std::unique_lock lock(m_torrentsMutex);
            std::erase_if(m_resumeWrites, [this](const ResumeStore::Item &item) {
                auto it = m_torrents.find(item.hash);
                if (it == m_torrents.end()) return true;
                it->second.needSave = false;
                it->second.doneSaved = it->second.done;
                return false;
            });
        }
        m_store.Save(m_resumeWrites);
    }
    m_resumeWrites.clear();
    for (const lt::torrent_handle &h : m_resumeWriters)
        Answered(h);
    m_resumeWriters.clear();
}

void FlatSession::RetryDroppedResume()
{
    std::vector<std::pair<lt::torrent_handle, lt::resume_data_flags_t>> again;
    {
        std::lock_guard lock(m_resumeMutex);
        for (auto &[h, p] : m_pendingResume) {
            // A lost answer already cleared the "modified" mark, so ask without it.
            p.flags &= ~lt::torrent_handle::only_if_modified;
            again.emplace_back(h, p.flags);
        }
    }
    if (again.empty()) return;
    Logf("Resume data: answers lost in a full alert queue; asking %zu torrent(s) again", again.size());
    for (auto &[h, flags] : again)
        Ask(h, flags);
}

void FlatSession::SaveChangedTorrents(bool downloadingOnly)
{
    std::vector<std::pair<std::string, lt::torrent_handle>> changed;
    {
        // Cleared when asked: "not modified" is an answer too, and a later change sets it again.
        std::unique_lock lock(m_torrentsMutex);
        for (auto at = m_toSave.begin(); at != m_toSave.end();) {
            auto it = m_torrents.find(*at);
            if (it == m_torrents.end() || !it->second.needSave) {
                at = m_toSave.erase(at);
                continue;
            }
            Entry &e = it->second;
            // The frequent save is for what a crash would fetch again: a
            // download that got nothing since (its counters still tick) waits
            // for the periodic one.
            if (downloadingOnly && (!e.downloading || e.done == e.doneSaved)) {
                ++at;
                continue;
            }
            e.doneSaved = e.done;
            e.needSave = false;
            changed.emplace_back(it->first, e.handle);
            at = m_toSave.erase(at);
        }
    }
    for (auto &[hash, h] : changed)
        RequestResume(hash, h, lt::torrent_handle::only_if_modified | lt::torrent_handle::save_info_dict);
}

void FlatSession::WriteTorrentFile(const lt::torrent_handle &h)
{
    std::shared_ptr<const lt::torrent_info> ti = h.torrent_file();
    if (!ti) return;
    auto files = LockFiles();
    std::string hash;
    {
        std::shared_lock lock(m_torrentsMutex);
        for (auto &[key, e] : m_torrents)
            if (e.handle == h) hash = key;
    }
    if (hash.empty()) return;
    lt::add_torrent_params atp;
    atp.ti = std::const_pointer_cast<lt::torrent_info>(ti);
    for (const lt::announce_entry &ae : h.trackers()) {
        atp.trackers.push_back(ae.url);
        atp.tracker_tiers.push_back(ae.tier);
    }
    std::vector<char> buf = lt::write_torrent_file_buf(atp, {});
    if (WriteFileAtomically(m_torrentsFolder + hash + ".torrent", buf.data(), buf.size()))
        Logf("Metadata received: wrote %s.torrent", hash.c_str());
    else
        Logf("Cannot write %s.torrent", hash.c_str());
}

} // namespace ltflat
