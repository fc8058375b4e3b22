/*
 * Turns a session-status record into a sample and keeps the samples in a deque bounded by the
 * capacity. Each Add or Insert stamps the sample with the next counter value, starting at 1.
 * Delete and Clear never lower the counter, so no Index is handed out twice.
 */
#include "SpeedHistory.h"

#include <algorithm>

TSessionData SessionDataFromRecord(const TSessionStatusRec &rec)
{
    TSessionData d;
    // Only these two totals are scaled to KB/s: 2048 bytes per second becomes 2.0.
    d.DownloadRate = double(rec.download_rate) / 1024.0;
    d.UploadRate = double(rec.upload_rate) / 1024.0;
    d.PayloadDownloadRate = rec.payload_download_rate;
    d.PayloadUploadRate = rec.payload_upload_rate;
    d.FailedBytes = rec.failed_bytes;
    d.Uploaded = rec.total_uploaded;
    d.PayloadDownloaded = rec.total_payload_downloaded;
    d.RedundantBytes = rec.redundant_bytes;
    d.PayloadUploaded = rec.total_payload_uploaded;
    d.Downloaded = rec.total_downloaded;
    d.DhtTorrents = rec.dht_torrents;
    d.DhtNodes = rec.dht_nodes;
    d.Peers = rec.connected_peers;
    d.DownBandwidthQueue = rec.down_bandwidth_queue;
    d.DhtGlobalNodes = rec.dht_global_nodes;
    d.Unchoked = rec.unchoked_peers;
    d.UpBandwidthQueue = rec.up_bandwidth_queue;
    d.DhtNodeCache = rec.dht_node_cache;
    d.AllowedUploadSlots = rec.allowed_upload_slots;
    return d;
}

int TSessionList::Add(TSessionData sample)
{
    sample.Index = m_counter++;
    m_items.push_back(sample);
    // Example: a full list of 30 takes a 31st sample, the front one is dropped, and the new
    // sample's position 29 is returned.
    while (Count() > m_capacity)
        m_items.pop_front();
    return Count() - 1;
}

int TSessionList::Insert(int position, TSessionData sample)
{
    // Inserting past the last place of a full list would drop the new sample
    // itself and hand back a position that no longer exists.
    if (position < 0 || position > Count() || position >= m_capacity) return -1;
    sample.Index = m_counter++;
    m_items.insert(m_items.begin() + position, sample);
    // The dropped sample is never the new one, because Insert refuses any position at or past the
    // capacity; at 29 in a full list of 30, the old sample pushed to 30 goes.
    while (Count() > m_capacity)
        m_items.pop_back();
    return position;
}

bool TSessionList::Delete(int position)
{
    if (position < 0 || position >= Count()) return false;
    m_items.erase(m_items.begin() + position);
    return true;
}
