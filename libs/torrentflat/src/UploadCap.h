// Per-torrent upload caps that limit uploaded payload, not the messages a
// download needs.
//
// libtorrent 2.0 charges a torrent's upload limit with every byte sent to its
// peers, the requests for the torrent's own download included: a 20 KB/s cap
// lets out about 1,200 requests a second and so holds any download to some
// 20 MB/s, with stalls whenever the cap's quota runs dry. Payload only goes to
// peers we have unchoked or that asked for a piece (the "allowed fast" ones),
// so the cap is handed to libtorrent only while the torrent has such a peer,
// and then raised by an allowance for what the download sends (some 0.1 % of
// the bytes it receives; the allowance is four times that).
// A torrent that only downloads is never held back; one that also uploads may
// send at most the allowance more than its cap while it is downloading.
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

// One torrent's cap as the user set it; read by the network thread.
class TorrentUploadCap : public std::enable_shared_from_this<TorrentUploadCap>
{
public:
    explicit TorrentUploadCap(int bytesPerSecond) : m_limit(std::max(0, bytesPerSecond)) {}
    // 0 = unlimited. Takes effect at the torrent's next second tick.
    void SetLimit(int bytesPerSecond) { m_limit = std::max(0, bytesPerSecond); }
    int Limit() const { return m_limit; }

private:
    std::atomic<int> m_limit;
};

// The caps of one session's torrents, by info-hash.
class UploadCaps
{
public:
    // Registers the torrent's cap and makes atp carry it to the plugin; libtorrent's
    // own upload limit for the torrent starts unlimited.
    void Attach(const std::string &hash, lt::add_torrent_params &atp);
    // False when the torrent has no cap registered.
    bool SetLimit(const std::string &hash, int bytesPerSecond);
    void Erase(const std::string &hash);

private:
    std::mutex m_mutex;
    std::unordered_map<std::string, std::shared_ptr<TorrentUploadCap>> m_caps;
};

// The session extension that applies the caps (add it before any torrent).
std::shared_ptr<lt::plugin> MakeUploadCapPlugin();

} // namespace ltflat
