#include "UploadCap.h"

#include "EngineLog.h"

#include <libtorrent/peer_connection_handle.hpp>
#include <libtorrent/torrent_handle.hpp>

#include <chrono>
#include <cstdint>

namespace ltflat {

namespace {

using Clock = std::chrono::steady_clock;

// A request is 17 bytes for 16 KiB of payload; the allowance gives four times
// that, which also covers the "have" messages and keep-alives.
constexpr int kAllowanceDivisor = 256;
constexpr int kAllowanceFloor = 2048;

// Runs on the network thread only, like every hook below.
class CapTorrent : public lt::torrent_plugin, public std::enable_shared_from_this<CapTorrent>
{
public:
    CapTorrent(const lt::torrent_handle &h, std::shared_ptr<TorrentUploadCap> cap)
        : m_handle(h), m_cap(std::move(cap)), m_lastTick(Clock::now())
    {
    }

    std::shared_ptr<lt::peer_plugin> new_connection(const lt::peer_connection_handle &) override;

    void tick() override
    {
        const auto now = Clock::now();
        const double secs = std::chrono::duration<double>(now - m_lastTick).count();
        m_lastTick = now;
        const double rate = secs > 0 ? static_cast<double>(m_received) / secs : 0.0;
        m_received = 0;
        // Half the last second's rate at least, so one slow second does not
        // throttle the requests that would bring the rate back.
        m_rate = std::max(rate, m_rate / 2);
        Apply();
    }

    void Unchoked(int delta, bool apply = true)
    {
        m_unchoked += delta;
        if (apply) Apply();
    }
    void Received(int bytes) { m_received += bytes; }

private:
    void Apply()
    {
        const int limit = m_cap->Limit();
        int target = 0;
        if (limit > 0 && m_unchoked > 0) {
            const std::int64_t allowance =
                m_rate >= 1.0 ? kAllowanceFloor + static_cast<std::int64_t>(m_rate) / kAllowanceDivisor : 0;
            target = static_cast<int>(std::min<std::int64_t>(limit + allowance, INT32_MAX / 2));
        }
        // Small changes are left alone: each one marks the torrent's resume data stale.
        if (target == m_applied ||
            (target > 0 && m_applied > 0 && std::abs(target - m_applied) < std::max(1024, m_applied / 8)))
            return;
        try {
            m_handle.set_upload_limit(target); // on this thread it takes effect at once
            m_applied = target;
        } catch (const std::exception &e) {
            Logf("Upload cap: %s", e.what());
        }
    }

    lt::torrent_handle m_handle;
    std::shared_ptr<TorrentUploadCap> m_cap;
    int m_unchoked = 0;
    std::int64_t m_received = 0;
    double m_rate = 0;
    Clock::time_point m_lastTick;
    int m_applied = 0;
};

class CapPeer : public lt::peer_plugin
{
public:
    explicit CapPeer(std::shared_ptr<CapTorrent> torrent) : m_torrent(std::move(torrent)) {}
    ~CapPeer() override
    {
        // The torrent may be going too: count only, its next tick applies.
        if (m_unchoked) m_torrent->Unchoked(-1, false);
    }

    void sent_unchoke() override { Set(true); }
    // A choked peer may still ask for its "allowed fast" pieces.
    bool on_request(const lt::peer_request &) override
    {
        Set(true);
        return false;
    }
    void sent_choke() override { Set(false); }
    void on_disconnect(const lt::error_code &) override { Set(false); }
    bool on_piece(const lt::peer_request &piece, lt::span<const char>) override
    {
        m_torrent->Received(piece.length);
        return false;
    }

private:
    void Set(bool unchoked)
    {
        if (unchoked == m_unchoked) return;
        m_unchoked = unchoked;
        m_torrent->Unchoked(unchoked ? 1 : -1);
    }

    std::shared_ptr<CapTorrent> m_torrent;
    bool m_unchoked = false;
};

std::shared_ptr<lt::peer_plugin> CapTorrent::new_connection(const lt::peer_connection_handle &)
{
    return std::make_shared<CapPeer>(shared_from_this());
}

class CapPlugin : public lt::plugin
{
public:
    std::shared_ptr<lt::torrent_plugin> new_torrent(const lt::torrent_handle &h,
                                                    lt::client_data_t userdata) override
    {
        TorrentUploadCap *cap = userdata.get<TorrentUploadCap>();
        if (!cap) return nullptr;
        return std::make_shared<CapTorrent>(h, cap->shared_from_this());
    }
};

} // namespace

void UploadCaps::Attach(const std::string &hash, lt::add_torrent_params &atp)
{
    auto cap = std::make_shared<TorrentUploadCap>(atp.upload_limit);
    atp.upload_limit = 0;
    atp.userdata = lt::client_data_t(cap.get());
    std::lock_guard lock(m_mutex);
    m_caps[hash] = std::move(cap);
}

bool UploadCaps::SetLimit(const std::string &hash, int bytesPerSecond)
{
    std::lock_guard lock(m_mutex);
    auto it = m_caps.find(hash);
    if (it == m_caps.end()) return false;
    it->second->SetLimit(bytesPerSecond);
    return true;
}

void UploadCaps::Erase(const std::string &hash)
{
    std::lock_guard lock(m_mutex);
    m_caps.erase(hash);
}

std::shared_ptr<lt::plugin> MakeUploadCapPlugin()
{
    return std::make_shared<CapPlugin>();
}

} // namespace ltflat
