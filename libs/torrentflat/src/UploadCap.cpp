#include "UploadCap.h"

#include "EngineLog.h"

#include <libtorrent/peer_connection_handle.hpp>
#include <libtorrent/session_handle.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_handle.hpp>

#include <chrono>
#include <cstdint>
#include <cstdlib>

namespace ltflat {

namespace {

using Clock = std::chrono::steady_clock;

// A request is 17 bytes for 16 KiB of payload; the allowance gives four times
// that, which also covers the "have" messages and keep-alives.
constexpr int kAllowanceDivisor = 256;
constexpr int kAllowanceFloor = 2048;

// What the network thread knows of the peers one cap covers (network thread only).
class CapMeter
{
public:
    explicit CapMeter(std::shared_ptr<UploadCap> cap) : m_cap(std::move(cap)), m_lastTick(Clock::now()) {}

    void Served(int delta) { m_served += delta; }
    void Received(int bytes) { m_received += bytes; }

    void Tick()
    {
        const auto now = Clock::now();
        const double secs = std::chrono::duration<double>(now - m_lastTick).count();
        m_lastTick = now;
        const double rate = secs > 0 ? static_cast<double>(m_received) / secs : 0.0;
        m_received = 0;
        // Half the last second's rate at least, so one slow second does not
        // throttle the requests that would bring the rate back.
        m_rate = std::max(rate, m_rate / 2);
    }

    // The limit libtorrent should have now, when it differs enough from the one
    // it has (each change of a torrent's limit marks its resume data stale).
    bool Change(int &target)
    {
        const int limit = m_cap->Limit();
        target = 0;
        if (limit > 0 && m_served > 0) {
            const std::int64_t allowance =
                m_rate >= 1.0 ? kAllowanceFloor + static_cast<std::int64_t>(m_rate) / kAllowanceDivisor : 0;
            target = static_cast<int>(std::min<std::int64_t>(limit + allowance, INT32_MAX / 2));
        }
        if (target == m_applied ||
            (target > 0 && m_applied > 0 && std::abs(target - m_applied) < std::max(1024, m_applied / 8)))
            return false;
        m_applied = target;
        return true;
    }

private:
    std::shared_ptr<UploadCap> m_cap;
    int m_served = 0;
    std::int64_t m_received = 0;
    double m_rate = 0;
    Clock::time_point m_lastTick;
    int m_applied = 0;
};

class CapSession;

class CapTorrent : public lt::torrent_plugin, public std::enable_shared_from_this<CapTorrent>
{
public:
    CapTorrent(const lt::torrent_handle &h, std::shared_ptr<UploadCap> cap,
               std::shared_ptr<CapSession> session)
        : m_handle(h), m_meter(std::move(cap)), m_session(std::move(session))
    {
    }

    std::shared_ptr<lt::peer_plugin> new_connection(const lt::peer_connection_handle &) override;

    void tick() override
    {
        m_meter.Tick();
        Apply();
    }

    void Served(int delta, bool apply);
    void Received(int bytes);

private:
    void Apply()
    {
        int target = 0;
        if (!m_meter.Change(target)) return;
        try {
            m_handle.set_upload_limit(target); // on this thread it takes effect at once
        } catch (const std::exception &e) {
            Logf("Torrent upload cap: %s", e.what());
        }
    }

    lt::torrent_handle m_handle;
    CapMeter m_meter;
    std::shared_ptr<CapSession> m_session;
};

class CapSession : public lt::plugin, public std::enable_shared_from_this<CapSession>
{
public:
    explicit CapSession(std::shared_ptr<UploadCap> cap) : m_meter(std::move(cap)) {}

    lt::feature_flags_t implemented_features() override { return lt::plugin::tick_feature; }
    void added(const lt::session_handle &session) override { m_session = session; }

    std::shared_ptr<lt::torrent_plugin> new_torrent(const lt::torrent_handle &h,
                                                    lt::client_data_t userdata) override
    {
        UploadCap *cap = userdata.get<UploadCap>();
        if (!cap) return nullptr;
        return std::make_shared<CapTorrent>(h, cap->shared_from_this(), shared_from_this());
    }

    void on_tick() override
    {
        m_meter.Tick();
        Apply();
    }

    void Served(int delta, bool apply)
    {
        m_meter.Served(delta);
        if (apply) Apply();
    }
    void Received(int bytes) { m_meter.Received(bytes); }

private:
    void Apply()
    {
        int target = 0;
        if (!m_meter.Change(target)) return;
        try {
            lt::settings_pack pack;
            pack.set_int(lt::settings_pack::upload_rate_limit, target);
            m_session.apply_settings(std::move(pack)); // on this thread it takes effect at once
        } catch (const std::exception &e) {
            Logf("Session upload cap: %s", e.what());
        }
    }

    CapMeter m_meter;
    lt::session_handle m_session;
};

void CapTorrent::Served(int delta, bool apply)
{
    m_meter.Served(delta);
    m_session->Served(delta, apply);
    if (apply) Apply();
}

void CapTorrent::Received(int bytes)
{
    m_meter.Received(bytes);
    m_session->Received(bytes);
}

class CapPeer : public lt::peer_plugin
{
public:
    explicit CapPeer(std::shared_ptr<CapTorrent> torrent) : m_torrent(std::move(torrent)) {}
    ~CapPeer() override
    {
        // The torrent may be going too: count only, the next tick applies.
        if (m_served) m_torrent->Served(-1, false);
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
    void Set(bool served)
    {
        if (served == m_served) return;
        m_served = served;
        m_torrent->Served(served ? 1 : -1, true);
    }

    std::shared_ptr<CapTorrent> m_torrent;
    bool m_served = false;
};

std::shared_ptr<lt::peer_plugin> CapTorrent::new_connection(const lt::peer_connection_handle &)
{
    return std::make_shared<CapPeer>(shared_from_this());
}

} // namespace

UploadCaps::UploadCaps() : m_session(std::make_shared<UploadCap>(0)) {}

void UploadCaps::Attach(const std::string &hash, lt::add_torrent_params &atp)
{
    auto cap = std::make_shared<UploadCap>(atp.upload_limit);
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

std::shared_ptr<lt::plugin> UploadCaps::Plugin() const
{
    return std::make_shared<CapSession>(m_session);
}

} // namespace ltflat
