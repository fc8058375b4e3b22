#include "StatusRecord.h"

#include "FlatUtil.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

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
    // libtorrent reports -1 whenever it keeps no piece availability: for a torrent we
    // seed, but also before a torrent has its pieces (a magnet without metadata, one
    // still being checked, one that never met a peer). The record's "health" counts
    // full copies: a seed holds one itself besides the seeds it is connected to; any
    // other torrent has seen none.
    if (st.distributed_copies >= 0)
        r.distributed_copies = st.distributed_copies;
    else
        r.distributed_copies = st.is_seeding ? 1.0f + static_cast<float>(std::max(0, st.num_seeds)) : 0.0f;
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

namespace {
// The text fields in the order they lie in the record.
struct TextField
{
    std::size_t offset, size;
};
constexpr TextField kTextFields[] = {
    {offsetof(TTorrentStatusRec, name), sizeof(TTorrentStatusRec::name)},
    {offsetof(TTorrentStatusRec, error), sizeof(TTorrentStatusRec::error)},
    {offsetof(TTorrentStatusRec, current_tracker), sizeof(TTorrentStatusRec::current_tracker)},
};

// The numbers, all four-byte words, are the parts of the record around its texts.
constexpr std::size_t kNumericWords =
    (sizeof(TTorrentStatusRec) - sizeof(TTorrentStatusRec::name) - sizeof(TTorrentStatusRec::error) -
     sizeof(TTorrentStatusRec::current_tracker)) /
    4;
static_assert(kNumericWords <= 64, "one bit per word of numbers");
static_assert(offsetof(TTorrentStatusRec, name) % 4 == 0 && offsetof(TTorrentStatusRec, error) % 4 == 0 &&
                  offsetof(TTorrentStatusRec, current_tracker) % 4 == 0 && sizeof(TTorrentStatusRec) % 4 == 0,
              "the numbers come in whole words");

// The record's number words in order, skipping the texts.
template <typename Visit> void ForEachNumericRange(Visit visit)
{
    std::size_t at = 0;
    for (const TextField &field : kTextFields) {
        visit(at, field.offset - at);
        at = field.offset + field.size;
    }
    visit(at, sizeof(TTorrentStatusRec) - at);
}

} // namespace

// An idle torrent's numbers are mostly zero: kept are a bit per word of numbers, the
// words that are not zero, then each text up to its end and a NUL.
PackedStatus::PackedStatus(const TTorrentStatusRec &r)
{
    const char *bytes = reinterpret_cast<const char *>(&r);
    std::uint32_t words[kNumericWords];
    std::size_t n = 0;
    ForEachNumericRange([&](std::size_t offset, std::size_t size) {
        std::memcpy(words + n, bytes + offset, size);
        n += size / 4;
    });
    std::uint64_t mask = 0;
    std::size_t kept = 0;
    for (std::size_t w = 0; w < kNumericWords; ++w)
        if (words[w] != 0) {
            mask |= std::uint64_t(1) << w;
            ++kept;
        }
    std::size_t lengths[std::size(kTextFields)];
    std::size_t size = sizeof mask + kept * 4;
    for (std::size_t f = 0; f < std::size(kTextFields); ++f) {
        lengths[f] = strnlen(bytes + kTextFields[f].offset, kTextFields[f].size);
        size += lengths[f] + 1;
    }
    m_bytes.reserve(size);
    m_bytes.append(reinterpret_cast<const char *>(&mask), sizeof mask);
    for (std::size_t w = 0; w < kNumericWords; ++w)
        if (words[w] != 0) m_bytes.append(reinterpret_cast<const char *>(words + w), 4);
    for (std::size_t f = 0; f < std::size(kTextFields); ++f) {
        m_bytes.append(bytes + kTextFields[f].offset, lengths[f]);
        m_bytes.push_back('\0');
    }
}

void PackedStatus::Unpack(TTorrentStatusRec &out) const
{
    if (m_bytes.empty()) {
        std::memset(&out, 0, sizeof out);
        return;
    }
    char *bytes = reinterpret_cast<char *>(&out);
    const char *in = m_bytes.data();
    std::uint64_t mask;
    std::memcpy(&mask, in, sizeof mask);
    in += sizeof mask;
    std::uint32_t words[kNumericWords];
    for (std::size_t w = 0; w < kNumericWords; ++w) {
        words[w] = 0;
        if (mask & (std::uint64_t(1) << w)) {
            std::memcpy(words + w, in, 4);
            in += 4;
        }
    }
    std::size_t n = 0;
    ForEachNumericRange([&](std::size_t offset, std::size_t size) {
        std::memcpy(bytes + offset, words + n, size);
        n += size / 4;
    });
    for (const TextField &field : kTextFields) {
        const std::size_t length = std::strlen(in);
        std::memcpy(bytes + field.offset, in, length);
        std::memset(bytes + field.offset + length, 0, field.size - length);
        in += length + 1;
    }
}

} // namespace ltflat
