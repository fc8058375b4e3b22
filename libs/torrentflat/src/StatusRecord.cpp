#include "StatusRecord.h"

#include "FlatUtil.h"

#include <algorithm>
#include <chrono>

namespace ltflat {

namespace {
template <typename Duration> int32_t Seconds(Duration d)
{
    return static_cast<int32_t>(std::chrono::duration_cast<std::chrono::seconds>(d).count());
}
} // namespace

void FillStatus(TTorrentStatusRec &r, const lt::torrent_status &st)
{
    r.is_sequential_download = (st.flags & lt::torrent_flags::sequential_download) ? 1 : 0;
    r.auto_managed = (st.flags & lt::torrent_flags::auto_managed) ? 1 : 0;
    r.queue_position = static_cast<int32_t>(st.queue_position);
    CopyField(r.name, sizeof r.name, ReplaceControls(st.name));
    // "total" is only counted while downloading; a seed wants every byte.
    r.size = st.total > 0 ? st.total : st.total_wanted;
    r.state = static_cast<int32_t>(st.state);
    r.paused = (st.flags & lt::torrent_flags::paused) ? 1 : 0;
    r.progress = st.progress;
    if (st.errc) CopyField(r.error, sizeof r.error, ReplaceControls(st.errc.message()));
    r.next_announce = Seconds(st.next_announce);
    r.announce_interval = Seconds(st.announce_interval);
    CopyField(r.current_tracker, sizeof r.current_tracker, ReplaceControls(st.current_tracker));
    r.total_download = st.total_download;
    r.total_upload = st.total_upload;
    r.total_payload_download = st.total_payload_download;
    r.total_payload_upload = st.total_payload_upload;
    r.total_failed_bytes = st.total_failed_bytes;
    r.total_redundant_bytes = st.total_redundant_bytes;
    r.download_rate = static_cast<float>(st.download_rate);
    r.upload_rate = static_cast<float>(st.upload_rate);
    r.download_payload_rate = static_cast<float>(st.download_payload_rate);
    r.upload_payload_rate = static_cast<float>(st.upload_payload_rate);
    r.num_seeds = st.num_seeds;
    r.num_peers = st.num_peers;
    r.num_complete = st.num_complete;
    r.num_incomplete = st.num_incomplete;
    r.list_seeds = st.list_seeds;
    r.list_peers = st.list_peers;
    r.connect_candidates = st.connect_candidates;
    r.num_pieces = st.num_pieces;
    r.total_done = st.total_done;
    r.total_wanted_done = st.total_wanted_done;
    r.total_wanted = st.total_wanted;
    // libtorrent reports -1 for a torrent we seed; the record's "health" counts full
    // copies, and a seed holds one itself besides the seeds it is connected to.
    r.distributed_copies = st.distributed_copies < 0 ? 1.0f + static_cast<float>(std::max(0, st.num_seeds))
                                                     : st.distributed_copies;
    r.block_size = st.block_size;
    r.num_uploads = st.num_uploads;
    r.num_connections = st.num_connections;
    r.uploads_limit = st.uploads_limit;
    r.connections_limit = st.connections_limit;
    r.storage_mode = static_cast<int32_t>(st.storage_mode);
    r.up_bandwidth_queue = st.up_bandwidth_queue;
    r.down_bandwidth_queue = st.down_bandwidth_queue;
    r.all_time_upload = st.all_time_upload;
    r.all_time_download = st.all_time_download;
    r.active_time = Seconds(st.active_duration);
    r.seeding_time = Seconds(st.seeding_duration);
    r.seed_rank = st.seed_rank;
    r.last_scrape = st.last_scrape;
    r.has_incoming = st.has_incoming ? 1 : 0;
}

} // namespace ltflat
