// Upload caps, per torrent and for the session, that limit uploaded payload,
// not the messages a download needs.
//
// libtorrent 2.0 charges an upload limit with every byte sent to the peers it
// covers, the requests for our own downloads included: a 20 KB/s cap lets out
// about 1,200 requests a second and so holds any download to some 20 MB/s,
// with stalls whenever the cap's quota runs dry. Payload only goes to peers we
// have unchoked or that asked for a piece (the "allowed fast" ones), so a cap
// is handed to libtorrent only while it covers such a peer, and then raised by
// an allowance for what the downloads send (a request is about 0.1 % of the
// bytes it brings; the allowance is four times that). A download that does not
// upload is never held back; one that also uploads may send at most the
// allowance more than the cap.
#pragma once

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/extensions.hpp>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace lt = libtorrent;

namespace ltflat {

// One cap as the user set it, in bytes per second (0 = none); read by the
// network thread, which applies a change within a second.
class UploadCap : public std::enable_shared_from_this<UploadCap>
{
public:
    explicit UploadCap(int bytesPerSecond) : m_limit(std::max(0, bytesPerSecond)) {}
    void SetLimit(int bytesPerSecond) { m_limit = std::max(0, bytesPerSecond); }
    int Limit() const { return m_limit; }

private:
    std::atomic<int> m_limit;
};

// The caps of one session: its own and its torrents' by info-hash.
class UploadCaps
{
public:
    UploadCaps();

    // Registers the torrent's cap (atp.upload_limit) and makes atp carry it to the
    // extension; libtorrent's own upload limit for the torrent starts unlimited.
    void Attach(const std::string &hash, lt::add_torrent_params &atp);
    // False when the torrent has no cap registered.
    bool SetLimit(const std::string &hash, int bytesPerSecond);
    void Erase(const std::string &hash);

    void SetSessionLimit(int bytesPerSecond) { m_session->SetLimit(bytesPerSecond); }
    int SessionLimit() const { return m_session->Limit(); }

    // The session extension that applies the caps; add it before any torrent.
    std::shared_ptr<lt::plugin> Plugin() const;

private:
    std::shared_ptr<UploadCap> m_session;
    std::mutex m_mutex;
    std::unordered_map<std::string, std::shared_ptr<UploadCap>> m_caps;
};

} // namespace ltflat
