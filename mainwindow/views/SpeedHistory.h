#pragma once
// The session's rate history: the last 30 session samples, newest first. The
// per-torrent speed history is the torrent record's TSpeedList.
#include "LibTorrentFlat.h"
#include "SpeedListUnit.h"

#include <QtGlobal>
#include <deque>
#include <vector>

// One session sample. Rates of columns 1-2 are KB/s; the payload rates are
// kept as the engine reports them.
struct TSessionData
{
    int Index = 0;
    double DownloadRate = 0;
    double UploadRate = 0;
    double PayloadDownloadRate = 0;
    double PayloadUploadRate = 0;
    qint64 FailedBytes = 0;
    qint64 Uploaded = 0;
    qint64 PayloadDownloaded = 0;
    qint64 RedundantBytes = 0;
    qint64 PayloadUploaded = 0;
    qint64 Downloaded = 0;
    int DhtTorrents = 0;
    int DhtNodes = 0;
    int Peers = 0;
    int DownBandwidthQueue = 0;
    qint64 DhtGlobalNodes = 0;
    int Unchoked = 0;
    int UpBandwidthQueue = 0;
    int DhtNodeCache = 0;
    int AllowedUploadSlots = 0;
};

// The sample a session-status record gives (rates divided by 1024); Index is
// left for the list to number.
TSessionData SessionDataFromRecord(const TSessionStatusRec &rec);

class TSessionList
{
public:
    static constexpr int DefaultCapacity = 30;

    explicit TSessionList(int capacity = DefaultCapacity) : m_capacity(capacity) {}

    // Appends, numbers the sample by the counter and drops the oldest (front)
    // beyond the capacity; returns the position.
    int Add(TSessionData sample);
    // Inserts at position, numbers the sample and drops the last sample beyond
    // the capacity. A position outside 0..count, or one that would fall off a
    // full list at once, is refused with -1.
    int Insert(int position, TSessionData sample);
    bool Delete(int position);
    void Clear() { m_items.clear(); }
    int Count() const { return int(m_items.size()); }
    int Capacity() const { return m_capacity; }
    int Counter() const { return m_counter; }
    const TSessionData &Items(int position) const { return m_items[size_t(position)]; }
    TSessionData &Items(int position) { return m_items[size_t(position)]; }

private:
    std::deque<TSessionData> m_items;
    int m_capacity;
    int m_counter = 1;
};
