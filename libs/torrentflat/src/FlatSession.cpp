#include "FlatSession.h"

#include "EngineLog.h"
#include "FlatUtil.h"

#include <libtorrent/alert_types.hpp>
#include <libtorrent/hex.hpp>
#include <libtorrent/ip_filter.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/write_resume_data.hpp>

#include <cstdlib>
#include <cstring>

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

constexpr std::size_t kMaxQueuedAlertTexts = 5000;
constexpr auto kStatusRefreshInterval = std::chrono::milliseconds(500);

std::string HexOf(const lt::info_hash_t &ih)
{
    return lt::aux::to_hex(ih.get_best().to_string());
}

} // namespace

bool LoopbackOnly()
{
    const char *v = std::getenv("BRAMBLEWORTH_LOOPBACK_ONLY");
    return v && std::strcmp(v, "1") == 0;
}

FlatSession::FlatSession(lt::session_params params)
    : m_session(std::make_unique<lt::session>(std::move(params))), m_torrentsFolder(TorrentsFolder())
{
    m_session->add_extension(m_uploadCaps.Plugin());
    SetLocalNetworkUnlimited(true);
    ApplyInternalMask();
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
    std::lock_guard lock(m_torrentsMutex);
    auto it = m_torrents.find(hash);
    if (it == m_torrents.end() || !it->second.is_valid()) return std::nullopt;
    return it->second;
}

void FlatSession::Insert(const std::string &hash, const lt::torrent_handle &handle)
{
    std::lock_guard lock(m_torrentsMutex);
    m_torrents[hash] = handle;
    m_statusCache.erase(hash);
}

std::optional<lt::torrent_handle> FlatSession::Take(const std::string &hash)
{
    std::lock_guard lock(m_torrentsMutex);
    auto it = m_torrents.find(hash);
    if (it == m_torrents.end()) return std::nullopt;
    lt::torrent_handle h = it->second;
    m_torrents.erase(it);
    m_statusCache.erase(hash);
    m_limits.erase(hash);
    m_uploadCaps.Erase(hash);
    return h;
}

std::vector<lt::torrent_handle> FlatSession::All() const
{
    std::lock_guard lock(m_torrentsMutex);
    std::vector<lt::torrent_handle> out;
    out.reserve(m_torrents.size());
    for (auto &[hash, h] : m_torrents)
        out.push_back(h);
    return out;
}

std::size_t FlatSession::Count() const
{
    std::lock_guard lock(m_torrentsMutex);
    return m_torrents.size();
}

std::optional<lt::torrent_status> FlatSession::Status(const std::string &hash, const lt::torrent_handle &h)
{
    {
        std::lock_guard lock(m_torrentsMutex);
        auto it = m_statusCache.find(hash);
        if (it != m_statusCache.end()) return it->second;
    }
    lt::torrent_status st = h.status(lt::torrent_handle::query_name);
    if (!st.handle.is_valid()) return std::nullopt;
    std::lock_guard lock(m_torrentsMutex);
    if (m_torrents.count(hash)) m_statusCache[hash] = st;
    return st;
}

void FlatSession::SetLimit(const std::string &hash, bool download, int limit)
{
    std::lock_guard lock(m_torrentsMutex);
    auto &l = m_limits[hash];
    (download ? l.first : l.second) = limit;
}

std::pair<int, int> FlatSession::Limits(const std::string &hash) const
{
    std::lock_guard lock(m_torrentsMutex);
    auto it = m_limits.find(hash);
    return it == m_limits.end() ? std::pair<int, int>{0, 0} : it->second;
}

void FlatSession::Invalidate(const std::string &hash)
{
    std::lock_guard lock(m_torrentsMutex);
    m_statusCache.erase(hash);
}

void FlatSession::ApplyInternalMask()
{
    lt::settings_pack pack;
    pack.set_int(lt::settings_pack::alert_mask,
                 static_cast<int>(static_cast<uint32_t>(kInternalCategories | MapUserMask(m_userMask))));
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

void FlatSession::RequestResume(const lt::torrent_handle &h, lt::resume_data_flags_t flags)
{
    {
        std::lock_guard lock(m_resumeMutex);
        ++m_pendingResume;
    }
    h.save_resume_data(flags);
}

void FlatSession::ResumeDone()
{
    std::lock_guard lock(m_resumeMutex);
    if (m_pendingResume > 0) --m_pendingResume;
    m_resumeCv.notify_all();
}

void FlatSession::SaveAllAndWait(std::chrono::milliseconds timeout)
{
    for (const lt::torrent_handle &h : All())
        RequestResume(h, lt::torrent_handle::only_if_modified | lt::torrent_handle::save_info_dict);
    std::unique_lock lock(m_resumeMutex);
    if (!m_resumeCv.wait_for(lock, timeout, [this] { return m_pendingResume == 0; }))
        Logf("Resume data: %d torrent(s) did not answer in time", m_pendingResume);
}

void FlatSession::EnterCall()
{
    std::lock_guard lock(m_callMutex);
    ++m_calls;
}

void FlatSession::LeaveCall()
{
    std::lock_guard lock(m_callMutex);
    --m_calls;
    m_callCv.notify_all();
}

void FlatSession::WaitForCalls()
{
    std::unique_lock lock(m_callMutex);
    m_callCv.wait(lock, [this] { return m_calls == 0; });
}

void FlatSession::Close(int32_t timeoutSeconds, bool abort)
{
    m_stop = true;
    if (m_alertThread.joinable()) m_alertThread.join();
    lt::settings_pack pack;
    // Zero suppresses the trackers' "stopped" announces altogether.
    pack.set_int(lt::settings_pack::stop_tracker_timeout, abort ? 0 : std::max(1, timeoutSeconds));
    m_session->apply_settings(std::move(pack));
    {
        lt::session_proxy proxy = m_session->abort();
        m_session.reset();
    } // the proxy's destructor waits for the network thread to finish
}

void FlatSession::AlertLoop()
{
    auto lastUpdate = std::chrono::steady_clock::now();
    std::vector<lt::alert *> alerts;
    while (!m_stop) {
        m_session->wait_for_alert(std::chrono::milliseconds(100));
        m_session->pop_alerts(&alerts);
        for (lt::alert *a : alerts) {
            try {
                Handle(a);
            } catch (const std::exception &e) {
                Logf("Alert handling failed: %s", e.what());
            }
        }
        auto now = std::chrono::steady_clock::now();
        if (now - lastUpdate >= kStatusRefreshInterval) {
            m_session->post_torrent_updates(lt::torrent_handle::query_name);
            lastUpdate = now;
        }
    }
}

void FlatSession::Handle(lt::alert *a)
{
    if (auto *su = lt::alert_cast<lt::state_update_alert>(a)) {
        std::lock_guard lock(m_torrentsMutex);
        for (const lt::torrent_status &st : su->status) {
            std::string hash = HexOf(st.info_hashes);
            if (m_torrents.count(hash)) m_statusCache[hash] = st;
        }
        return; // the engine's own machinery, never shown to the caller
    }
    if (auto *rd = lt::alert_cast<lt::save_resume_data_alert>(a)) {
        WriteResume(rd->params);
        ResumeDone();
    } else if (lt::alert_cast<lt::save_resume_data_failed_alert>(a)) {
        ResumeDone();
    } else if (auto *md = lt::alert_cast<lt::metadata_received_alert>(a)) {
        WriteTorrentFile(md->handle);
        RequestResume(md->handle, lt::torrent_handle::save_info_dict);
    } else if (auto *fin = lt::alert_cast<lt::torrent_finished_alert>(a)) {
        RequestResume(fin->handle, lt::torrent_handle::save_info_dict);
    } else if (auto *mv = lt::alert_cast<lt::storage_moved_alert>(a)) {
        RequestResume(mv->handle, lt::torrent_handle::save_info_dict);
    } else if (auto *fr = lt::alert_cast<lt::file_renamed_alert>(a)) {
        RequestResume(fr->handle, lt::torrent_handle::save_info_dict);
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

void FlatSession::WriteResume(const lt::add_torrent_params &params)
{
    std::string hash = HexOf(params.info_hashes);
    auto files = LockFiles();
    {
        // A torrent removed meanwhile must not get its resume file back.
        std::lock_guard lock(m_torrentsMutex);
        if (!m_torrents.count(hash)) return;
    }
    // libtorrent's own upload limit is the cap's working value; the user's cap is kept.
    lt::add_torrent_params stored = params;
    stored.upload_limit = Limits(hash).second;
    std::vector<char> buf = lt::write_resume_data_buf(stored);
    if (!WriteFileAtomically(m_torrentsFolder + hash + ".fastresume", buf.data(), buf.size()))
        Logf("Cannot write %s.fastresume", hash.c_str());
}

void FlatSession::WriteTorrentFile(const lt::torrent_handle &h)
{
    std::shared_ptr<const lt::torrent_info> ti = h.torrent_file();
    if (!ti) return;
    auto files = LockFiles();
    std::string hash;
    {
        std::lock_guard lock(m_torrentsMutex);
        for (auto &[key, handle] : m_torrents)
            if (handle == h) hash = key;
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
