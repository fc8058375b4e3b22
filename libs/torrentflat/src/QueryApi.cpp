// Read-only entry points: status, description, files, pieces and peers.
#include "ApiHelpers.h"
#include "EngineLog.h"
#include "FlatSettings.h"
#include "PeerCountry.h"

#include <libtorrent/hex.hpp>
#include <libtorrent/peer_info.hpp>
#include <libtorrent/torrent_info.hpp>

#include <algorithm>
#include <cstring>
#include <ctime>

using namespace ltflat;

namespace {

template <typename Duration> int64_t Millis(Duration d)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// Appends lines to out while they fit in capacity bytes; false once one did not fit.
bool AppendLine(std::string &out, const std::string &line, std::size_t capacity)
{
    if (out.size() + line.size() + 2 > capacity) return false;
    out += line;
    out += "\r\n";
    return true;
}

int32_t Deliver(const std::string &text, char *buffer)
{
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return static_cast<int32_t>(text.size());
}

std::string EndpointText(const lt::tcp::endpoint &ep)
{
    std::string addr = ep.address().to_string();
    if (ep.address().is_v6()) addr = "[" + addr + "]";
    return addr + ":" + std::to_string(ep.port());
}

int32_t BandwidthState(lt::bandwidth_state_flags_t s)
{
    if (s & lt::peer_info::bw_limit) return 1;
    if (s & lt::peer_info::bw_network) return 3;
    return 0;
}

int32_t PeerFlags(lt::peer_flags_t f)
{
    auto bits = static_cast<uint32_t>(f);
    // 0x1..0x2000 keep their meaning (0x100, "queued", is no longer set); the two
    // encryption bits moved down one place in this libtorrent.
    uint32_t out = bits & 0x3EFFu;
    if (f & lt::peer_info::rc4_encrypted) out |= 0x100000u;
    if (f & lt::peer_info::plaintext_encrypted) out |= 0x200000u;
    return static_cast<int32_t>(out);
}

void FillPeer(TPeerInfoRec &r, const lt::peer_info &p)
{
    r.flags = PeerFlags(p.flags);
    r.source = static_cast<int32_t>(static_cast<uint8_t>(p.source));
    r.read_state = BandwidthState(p.read_state);
    r.write_state = BandwidthState(p.write_state);
    CopyField(r.ip, sizeof r.ip, EndpointText(p.ip));
    std::memcpy(r.country, CountryOf(p.ip.address()).code, sizeof r.country);
    r.up_speed = static_cast<float>(p.up_speed);
    r.down_speed = static_cast<float>(p.down_speed);
    r.payload_up_speed = static_cast<float>(p.payload_up_speed);
    r.payload_down_speed = static_cast<float>(p.payload_down_speed);
    r.total_download = p.total_download;
    r.total_upload = p.total_upload;
    std::string pid = lt::aux::to_hex(p.pid.to_string());
    CopyField(r.pid, sizeof r.pid, pid);
    r.last_request = Millis(p.last_request);
    r.last_active = Millis(p.last_active);
    r.request_timeout = p.request_timeout;
    r.send_buffer_size = p.send_buffer_size;
    r.used_send_buffer = p.used_send_buffer;
    r.receive_buffer_size = p.receive_buffer_size;
    r.used_receive_buffer = p.used_receive_buffer;
    r.num_hashfails = p.num_hashfails;
    r.download_queue_length = p.download_queue_length;
    r.requests_in_buffer = p.requests_in_buffer;
    r.target_dl_queue_length = p.target_dl_queue_length;
    r.upload_queue_length = p.upload_queue_length;
    r.failcount = p.failcount;
    r.downloading_piece_index = static_cast<int32_t>(p.downloading_piece_index);
    r.downloading_block_index = p.downloading_block_index;
    r.downloading_progress = p.downloading_progress;
    r.downloading_total = p.downloading_total;
    CopyField(r.client, sizeof r.client, ReplaceControls(p.client));
    r.connection_type = static_cast<int32_t>(static_cast<uint8_t>(p.connection_type));
    r.pending_disk_bytes = p.pending_disk_bytes;
    r.send_quota = p.send_quota;
    r.receive_quota = p.receive_quota;
    r.rtt = p.rtt;
    r.download_rate_peak = p.download_rate_peak;
    r.upload_rate_peak = p.upload_rate_peak;
    r.progress = p.progress;
}

} // namespace

extern "C" {

LTF_API int32_t GetTorrentStatus(int32_t session, const char *hash, TTorrentStatusRec *status)
{
    if (!status) return 0;
    std::memset(status, 0, sizeof *status);
    std::optional<std::string> key = HashArg(hash);
    if (!key) return 0;
    return WithSession("GetTorrentStatus", session, 0,
                       [&](FlatSession &s) -> int32_t { return s.StatusRecord(*key, *status) ? 1 : 0; });
}

LTF_API int32_t GetChangedTorrents(int32_t session, char *buffer, int32_t capacity)
{
    if (!buffer || capacity < 0) return -1;
    return WithSession("GetChangedTorrents", session, -1, [&](FlatSession &s) -> int32_t {
        const std::vector<std::string> changed = s.TakeChanged(static_cast<std::size_t>(capacity) / 40);
        char *out = buffer;
        for (const std::string &hash : changed) {
            std::memcpy(out, hash.data(), 40);
            out += 40;
        }
        *out = '\0';
        return static_cast<int32_t>(changed.size());
    });
}

LTF_API int32_t GetTorrentInfo(int32_t session, const char *hash, char *buffer, int32_t capacity)
{
    if (!buffer || capacity <= 0) return 0;
    return WithTorrent("GetTorrentInfo", session, hash, 0,
                       [&](FlatSession &, lt::torrent_handle &h, const std::string &key) -> int32_t {
                           auto ti = h.torrent_file();
                           if (!ti) return 0;
                           auto cap = static_cast<std::size_t>(capacity);
                           std::string out;
                           char date[64] = "";
                           if (time_t t = ti->creation_date(); t > 0) {
                               tm utc{};
                               ::gmtime_r(&t, &utc);
                               std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &utc);
                           }
                           const std::string lines[] = {
                               "Name: " + ReplaceControls(ti->name()),
                               "Info hash: " + key,
                               "Comment: " + ReplaceControls(ti->comment()),
                               "Creator: " + ReplaceControls(ti->creator()),
                               std::string("Date: ") + date,
                               "Pieces: " + std::to_string(ti->num_pieces()) + " x " +
                                   std::to_string(ti->piece_length() / 1024) + " KB",
                               "Size: " + std::to_string(ti->total_size()),
                               "Files: " + std::to_string(ti->num_files()),
                               std::string("Private: ") + (ti->priv() ? "yes" : "no"),
                           };
                           for (const std::string &line : lines)
                               if (!AppendLine(out, line, cap)) return Deliver(out, buffer);
                           for (const lt::announce_entry &ae : h.trackers())
                               if (!AppendLine(out, "Tracker: " + ReplaceControls(ae.url), cap)) break;
                           return Deliver(out, buffer);
                       });
}

LTF_API int32_t GetTorrentFiles(int32_t session, const char *hash, char *buffer, int32_t capacity)
{
    if (!buffer || capacity <= 0) return 0;
    return WithTorrent(
        "GetTorrentFiles", session, hash, 0,
        [&](FlatSession &, lt::torrent_handle &h, const std::string &) -> int32_t {
            auto ti = h.torrent_file();
            if (!ti) return 0;
            const lt::file_storage &fs = ti->files();
            std::vector<lt::download_priority_t> prios = h.get_file_priorities();
            std::vector<std::int64_t> progress = h.file_progress();
            auto cap = static_cast<std::size_t>(capacity);
            std::string out;
            int32_t lines = 0;
            for (lt::file_index_t i : fs.file_range()) {
                auto idx = static_cast<std::size_t>(static_cast<int>(i));
                std::int64_t size = fs.file_size(i);
                int first = static_cast<int>(fs.map_file(i, 0, 0).piece);
                int last = static_cast<int>(fs.map_file(i, std::max<std::int64_t>(0, size - 1), 0).piece);
                int prio = idx < prios.size() ? static_cast<int>(static_cast<uint8_t>(prios[idx])) : 4;
                std::int64_t done = idx < progress.size() ? progress[idx] : 0;
                // Control characters in a name would break the lines apart and
                // shift every later file's index.
                std::string line = CommaItem(ReplaceControls(fs.file_path(i))) + "," + std::to_string(prio) +
                                   "," + std::to_string(size) + "," + std::to_string(done) + "," +
                                   std::to_string(first) + "," + std::to_string(last);
                if (!AppendLine(out, line, cap)) break;
                ++lines;
            }
            Deliver(out, buffer);
            return lines;
        });
}

LTF_API int32_t GetTorrentPieces(int32_t session, const char *hash, TPiecesRec *pieces, int32_t width)
{
    if (!pieces || width < 1) return 0;
    width = std::min<int32_t>(width, LTF_PIECES_COLUMNS);
    return WithTorrent("GetTorrentPieces", session, hash, 0,
                       [&](FlatSession &, lt::torrent_handle &h, const std::string &) -> int32_t {
                           lt::torrent_status st = h.status(lt::torrent_handle::query_pieces);
                           std::memset(pieces, 0, sizeof *pieces);
                           pieces->progress = st.progress;
                           const int n = st.pieces.size();
                           if (n <= 0) return width; // no metadata yet: the all-zero map draws an empty bar
                           std::vector<char> partial(static_cast<std::size_t>(n), 0);
                           for (const lt::partial_piece_info &pp : h.get_download_queue()) {
                               int p = static_cast<int>(pp.piece_index);
                               if (p >= 0 && p < n) partial[static_cast<std::size_t>(p)] = 1;
                           }
                           for (int c = 0; c < width; ++c) {
                               int from = static_cast<int>(static_cast<std::int64_t>(c) * n / width);
                               int to = static_cast<int>(static_cast<std::int64_t>(c + 1) * n / width);
                               to = std::max(to, from + 1);
                               int have = 0, busy = 0;
                               for (int p = from; p < to && p < n; ++p) {
                                   if (st.pieces[lt::piece_index_t(p)])
                                       ++have;
                                   else if (partial[static_cast<std::size_t>(p)])
                                       ++busy;
                               }
                               int32_t colour = LTF_COLOUR_BACKGROUND;
                               if (have == to - from)
                                   colour = LTF_COLOUR_HAVE;
                               else if (have > 0 || busy > 0)
                                   colour = LTF_COLOUR_PARTIAL;
                               pieces->colours[c] = colour;
                           }
                           return width;
                       });
}

LTF_API int32_t GetPeerInfoData(int32_t session, const char *hash, TPeerInfoList *peers)
{
    if (!peers) return 0;
    return WithTorrent("GetPeerInfoData", session, hash, 0,
                       [&](FlatSession &, lt::torrent_handle &h, const std::string &) -> int32_t {
                           std::vector<lt::peer_info> list;
                           h.get_peer_info(list);
                           std::memset(peers, 0, sizeof *peers);
                           std::size_t n = std::min<std::size_t>(list.size(), LTF_MAX_PEER_INFO);
                           for (std::size_t i = 0; i < n; ++i)
                               FillPeer(peers->peers[i], list[i]);
                           peers->count = static_cast<int32_t>(n);
                           return 1;
                       });
}

LTF_API int32_t GetFullPeerList(int32_t session, const char *hash, TFullPeerList *peers)
{
    if (!peers) return 0;
    return WithTorrent("GetFullPeerList", session, hash, 0,
                       [&](FlatSession &, lt::torrent_handle &h, const std::string &) -> int32_t {
                           std::vector<lt::peer_list_entry> list;
                           h.get_full_peer_list(list);
                           std::size_t n = std::min<std::size_t>(list.size(), LTF_MAX_PEER_LIST);
                           std::memset(peers, 0, sizeof *peers);
                           for (std::size_t i = 0; i < n; ++i) {
                               TPeerListEntry &e = peers->entries[i];
                               CopyField(e.address, sizeof e.address, EndpointText(list[i].ip));
                               e.ban_state = (list[i].flags & lt::peer_list_entry::banned) ? 1 : 0;
                               e.fail_count = list[i].failcount;
                               e.source = list[i].source;
                               e.flag_image = CountryOf(list[i].ip.address()).id;
                           }
                           peers->count = static_cast<int32_t>(n);
                           return 1;
                       });
}

} // extern "C"
