#include "FlatSettings.h"
#include "PooledDiskIo.h"

#include <libtorrent/mmap_disk_io.hpp>
#include <libtorrent/posix_disk_io.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace ltflat {

namespace {
using sp = lt::settings_pack;

// The records are packed, so their fields are taken by value here: std::max and
// std::clamp would bind references to fields that may sit at any address.
int NonNegative(int32_t v)
{
    return std::max<int32_t>(0, v);
}
int AtLeast(int32_t v, int32_t lo)
{
    return std::max(lo, v);
}
int AtMost(int32_t v, int32_t hi)
{
    return std::min(v, hi);
}
int Clamp(int32_t v, int32_t lo, int32_t hi)
{
    return std::clamp(v, lo, hi);
}
int Percent(float v)
{
    return static_cast<int>(v * 100.0f + (v >= 0 ? 0.5f : -0.5f));
}

// The record holds the level as the network panel lists it (0 plaintext, 1 rc4,
// 2 both), which is also what the settings files store; libtorrent counts the
// same levels from 1 (pe_plaintext, pe_rc4, pe_both). A value outside the list
// allows both, the default.
int EncryptionLevel(int32_t listed)
{
    switch (listed) {
    case 0:
        return sp::pe_plaintext;
    case 1:
        return sp::pe_rc4;
    default:
        return sp::pe_both;
    }
}

// libtorrent's own bootstrap node, restored when the user turns the DHT on.
constexpr const char *kDefaultBootstrapNodes = "dht.libtorrent.org:25401";
constexpr int kMinDiskQueue = 8 * 1024 * 1024;
constexpr int kMinSendWatermark = 4 * 1024 * 1024;
constexpr int kRecvSocketBuffer = 1024 * 1024;
} // namespace

std::string RecordText(const char *field, std::size_t fieldSize, int32_t len)
{
    std::size_t n = len < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(len), fieldSize);
    n = ::strnlen(field, n);
    return std::string(field, n);
}

lt::settings_pack CreationSettings(const std::string &fingerprint, const std::string &userAgent)
{
    sp p;
    p.set_str(sp::peer_fingerprint, fingerprint);
    p.set_str(sp::user_agent, userAgent);
    p.set_bool(sp::enable_dht, false);
    p.set_bool(sp::enable_lsd, false);
    p.set_bool(sp::enable_upnp, false);
    p.set_bool(sp::enable_natpmp, false);
    p.set_str(sp::dht_bootstrap_nodes, "");
    p.set_str(sp::listen_interfaces, "");
    // TCP only: between two libtorrent peers uTP is preferred and moves an order of
    // magnitude less on a fast link (see the transfer benchmark).
    // BRAMBLEWORTH_ENGINE_UTP=1 turns uTP on, for measuring the two against each other.
    const char *utp = std::getenv("BRAMBLEWORTH_ENGINE_UTP");
    const bool withUtp = utp && std::strcmp(utp, "1") == 0;
    p.set_bool(sp::enable_outgoing_utp, withUtp);
    p.set_bool(sp::enable_incoming_utp, withUtp);
    // Throughput: write and hash on several threads and keep enough data in flight per
    // peer. The disk back end's pool takes the larger of the two thread counts; a check
    // hashes on every core, so both follow the machine.
    const int cores = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 4u, 32u));
    p.set_int(sp::hashing_threads, cores);
    p.set_int(sp::aio_threads, cores);
    // A check keeps this much in flight (16 KiB blocks): enough pieces for every thread.
    // The pool reads a piece for its hash in small steps, so it holds far less.
    p.set_int(sp::checking_mem_usage, 4096);
    p.set_int(sp::max_queued_disk_bytes, kMinDiskQueue);
    p.set_int(sp::send_buffer_watermark, kMinSendWatermark);
    p.set_int(sp::send_buffer_low_watermark, 1024 * 1024);
    p.set_int(sp::max_out_request_queue, 1500);
    p.set_int(sp::max_allowed_in_request_queue, 2000);
    // libtorrent reads all a peer's socket holds at once into that peer's receive buffer,
    // and the kernel's own sizing lets a fast peer's socket hold up to tcp_rmem's maximum
    // (32 MiB on some systems): the download's memory then follows the kernel, not the
    // engine. A fixed socket buffer (the kernel doubles it) bounds that to about 2 MiB a
    // peer and still keeps a window of about 1 MiB open.
    p.set_int(sp::recv_socket_buffer_size, kRecvSocketBuffer);
    return p;
}

lt::disk_io_constructor_type DiskIoConstructor()
{
    // pread/pwrite on a pool of threads, on files kept open: with the mapped files, every
    // block sent is copied out of the mapping under page faults, and several disk threads
    // writing one file wait on its inode lock; the plain reads and writes cost a fraction
    // of that. BRAMBLEWORTH_ENGINE_DISK=mmap or =posix picks libtorrent's memory mapped or
    // plain posix back end instead (for measuring them against each other).
    const char *disk = std::getenv("BRAMBLEWORTH_ENGINE_DISK");
    if (disk && std::strcmp(disk, "mmap") == 0) return lt::mmap_disk_io_constructor;
    if (disk && std::strcmp(disk, "posix") == 0) return lt::posix_disk_io_constructor;
    return PooledDiskIoConstructor;
}

lt::settings_pack FromSessionParams(const TSessionParamsRec &rec)
{
    sp p;
    std::string bind =
        RecordText(rec.bind_to_interface, sizeof rec.bind_to_interface, rec.bind_to_interface_len);
    int lo = Clamp(rec.listen_port_lo, 0, 65535);
    int hi = Clamp(rec.listen_port_hi, 0, 65535);
    std::string port = std::to_string(lo);
    std::string listen;
    if (bind.empty())
        listen = "0.0.0.0:" + port + ",[::]:" + port;
    else if (bind.find(':') != std::string::npos && bind.front() != '[')
        listen = "[" + bind + "]:" + port; // an IPv6 address
    else
        listen = bind + ":" + port;
    p.set_str(sp::listen_interfaces, listen);
    p.set_int(sp::max_retry_port_bind, hi > lo ? hi - lo : 0);
    p.set_int(sp::download_rate_limit, ToLtRate(rec.download_limit));
    // rec.upload_limit is the session's upload cap, applied on payload (see UploadCap.h).
    p.set_int(sp::connections_limit, rec.max_connections <= 0 ? 200000 : rec.max_connections);
    p.set_int(sp::unchoke_slots_limit, rec.upload_slots_limit);
    p.set_bool(sp::enable_upnp, rec.start_upnp != 0);
    p.set_bool(sp::enable_natpmp, rec.start_natpmp != 0);
    p.set_bool(sp::enable_lsd, rec.start_lsd != 0);
    p.set_bool(sp::enable_dht, rec.start_dht != 0);
    if (rec.start_dht) p.set_str(sp::dht_bootstrap_nodes, kDefaultBootstrapNodes);
    return p;
}

lt::settings_pack FromSessionSettings(const TSessionSettingsRec &r)
{
    sp p;
    std::string agent = RecordText(r.user_agent, sizeof r.user_agent, r.user_agent_len);
    if (!agent.empty()) p.set_str(sp::user_agent, agent);
    p.set_int(sp::tracker_completion_timeout, NonNegative(r.tracker_completion_timeout));
    p.set_int(sp::tracker_receive_timeout, NonNegative(r.tracker_receive_timeout));
    p.set_int(sp::stop_tracker_timeout, NonNegative(r.stop_tracker_timeout));
    p.set_int(sp::tracker_maximum_response_length, NonNegative(r.tracker_maximum_response_length));
    p.set_int(sp::piece_timeout, NonNegative(r.piece_timeout));
    p.set_int(sp::request_timeout, NonNegative(r.request_timeout));
    p.set_int(sp::request_queue_time, std::max(0, static_cast<int>(r.request_queue_time + 0.5f)));
    p.set_int(sp::max_allowed_in_request_queue, NonNegative(r.max_allowed_in_request_queue));
    p.set_int(sp::max_out_request_queue, NonNegative(r.max_out_request_queue));
    p.set_int(sp::whole_pieces_threshold, NonNegative(r.whole_pieces_threshold));
    p.set_int(sp::peer_timeout, NonNegative(r.peer_timeout));
    p.set_int(sp::urlseed_timeout, NonNegative(r.urlseed_timeout));
    p.set_int(sp::urlseed_pipeline_size, AtLeast(r.urlseed_pipeline_size, 1));
    p.set_int(sp::urlseed_wait_retry, NonNegative(r.urlseed_wait_retry));
    p.set_int(sp::file_pool_size, AtLeast(r.file_pool_size, 1));
    p.set_bool(sp::allow_multiple_connections_per_ip, r.allow_multiple_connections_per_ip != 0);
    p.set_int(sp::max_failcount, NonNegative(r.max_failcount));
    p.set_int(sp::min_reconnect_time, NonNegative(r.min_reconnect_time));
    p.set_int(sp::peer_connect_timeout, NonNegative(r.peer_connect_timeout));
    p.set_int(sp::connection_speed, NonNegative(r.connection_speed));
    p.set_bool(sp::send_redundant_have, r.send_redundant_have != 0);
    p.set_int(sp::inactivity_timeout, NonNegative(r.inactivity_timeout));
    p.set_int(sp::unchoke_interval, AtLeast(r.unchoke_interval, 1));
    p.set_int(sp::optimistic_unchoke_interval,
              AtLeast(r.optimistic_unchoke_multiplier, 1) * AtLeast(r.unchoke_interval, 1));
    p.set_str(sp::announce_ip, RecordText(r.announce_ip, sizeof r.announce_ip, r.announce_ip_len));
    p.set_int(sp::num_want, NonNegative(r.num_want));
    p.set_int(sp::initial_picker_threshold, NonNegative(r.initial_picker_threshold));
    p.set_int(sp::allowed_fast_set_size, NonNegative(r.allowed_fast_set_size));
    // The old per-connection disk and send budgets are far below what this engine needs
    // to keep a fast link busy; the record can raise them, never lower them.
    p.set_int(sp::max_queued_disk_bytes, AtLeast(r.max_outstanding_disk_bytes_per_connection, kMinDiskQueue));
    p.set_int(sp::handshake_timeout, NonNegative(r.handshake_timeout));
    p.set_bool(sp::use_dht_as_fallback, r.use_dht_as_fallback != 0);
    p.set_bool(sp::upnp_ignore_nonrouters, r.upnp_ignore_nonrouters != 0);
    p.set_int(sp::send_buffer_watermark, AtLeast(r.send_buffer_watermark, kMinSendWatermark));
    p.set_int(sp::choking_algorithm, r.auto_upload_slots ? sp::rate_based_choker : sp::fixed_slots_choker);
    p.set_bool(sp::use_parole_mode, r.use_parole_mode != 0);
    if (r.outgoing_ports_lo > 0 && r.outgoing_ports_hi >= r.outgoing_ports_lo) {
        p.set_int(sp::outgoing_port, AtMost(r.outgoing_ports_lo, 65535));
        p.set_int(sp::num_outgoing_ports, AtMost(r.outgoing_ports_hi, 65535) - r.outgoing_ports_lo + 1);
    } else {
        p.set_int(sp::outgoing_port, 0);
        p.set_int(sp::num_outgoing_ports, 0);
    }
    p.set_int(sp::peer_dscp, static_cast<unsigned char>(r.peer_tos) >> 2);
    p.set_int(sp::active_downloads, r.active_downloads);
    p.set_int(sp::active_seeds, r.active_seeds);
    p.set_int(sp::active_limit, r.active_limit);
    p.set_bool(sp::dont_count_slow_torrents, r.dont_count_slow_torrents != 0);
    p.set_int(sp::auto_manage_interval, AtLeast(r.auto_manage_interval, 1));
    p.set_int(sp::share_ratio_limit, Percent(r.share_ratio_limit));
    p.set_int(sp::seed_time_ratio_limit, Percent(r.seed_time_ratio_limit));
    p.set_int(sp::seed_time_limit, r.seed_time_limit);
    p.set_int(sp::peer_turnover, Percent(r.peer_turnover));
    p.set_int(sp::peer_turnover_cutoff, Percent(r.peer_turnover_cutoff));
    p.set_bool(sp::close_redundant_connections, r.close_redundant_connections != 0);
    p.set_int(sp::auto_scrape_interval, NonNegative(r.auto_scrape_interval));
    p.set_int(sp::auto_scrape_min_interval, NonNegative(r.auto_scrape_min_interval));
    p.set_int(sp::max_peerlist_size, NonNegative(r.max_peerlist_size));
    p.set_int(sp::min_announce_interval, NonNegative(r.min_announce_interval));
    p.set_bool(sp::prioritize_partial_pieces, r.prioritize_partial_pieces != 0);
    p.set_int(sp::auto_manage_startup, NonNegative(r.auto_manage_startup));
    // libtorrent 2.0 drains the estimated IP overhead from every limiter a peer
    // belongs to, the torrent's own included: a download's acknowledgements
    // then use up a small per-torrent upload cap (20 KB/s by default), no more
    // requests can be sent, and the download stalls. So overhead never counts.
    (void)r.rate_limit_ip_overhead;
    p.set_bool(sp::rate_limit_ip_overhead, false);
    return p;
}

bool FromProxySettings(const TProxySettingsRec &r, lt::settings_pack &p)
{
    if (r._type < 0 || r._type > 5) return false;
    p.set_int(sp::proxy_type, r._type);
    p.set_str(sp::proxy_hostname, RecordText(r.hostname, sizeof r.hostname, r.hostname_len));
    p.set_int(sp::proxy_port, Clamp(r.port, 0, 65535));
    p.set_str(sp::proxy_username, RecordText(r.username, sizeof r.username, r.username_len));
    p.set_str(sp::proxy_password, RecordText(r.password, sizeof r.password, r.password_len));
    return true;
}

lt::settings_pack FromDhtSettings(const TDhtSettingsRec &r)
{
    sp p;
    p.set_int(sp::dht_max_peers_reply, NonNegative(r.max_peers_reply));
    p.set_int(sp::dht_search_branching, AtLeast(r.search_branching, 1));
    p.set_int(sp::dht_max_fail_count, AtLeast(r.max_fail_count, 1));
    return p;
}

lt::settings_pack FromPeSettings(const TPeSettingsRec &r)
{
    sp p;
    p.set_int(sp::out_enc_policy, Clamp(r.out_enc_policy, 0, 2));
    p.set_int(sp::in_enc_policy, Clamp(r.in_enc_policy, 0, 2));
    p.set_int(sp::allowed_enc_level, EncryptionLevel(r.allowed_enc_level));
    p.set_bool(sp::prefer_rc4, r.prefer_rc4 != 0);
    return p;
}

} // namespace ltflat
