#pragma once
// A torrent's recent download and upload rates for its speed chart: a bounded
// list whose oldest sample goes when a new one would exceed the capacity.
#include <QtGlobal>
#include <vector>

class TSpeed
{
public:
    TSpeed() = default;
    TSpeed(qint32 index, double downloadRate, double uploadRate)
        : m_index(index), m_downloadRate(downloadRate), m_uploadRate(uploadRate)
    {
    }
    qint32 Index() const { return m_index; }
    double DownloadRate() const { return m_downloadRate; } // KB/s
    double UploadRate() const { return m_uploadRate; }     // KB/s
    void SetIndex(qint32 v) { m_index = v; }
    void SetDownloadRate(double v) { m_downloadRate = v; }
    void SetUploadRate(double v) { m_uploadRate = v; }

private:
    qint32 m_index = 0;
    double m_downloadRate = 0;
    double m_uploadRate = 0;
};

class TSpeedList
{
public:
    static constexpr int TorrentCapacity = 60;
    explicit TSpeedList(int capacity = TorrentCapacity) : m_capacity(capacity) {}

    // Appends, then drops the oldest beyond the capacity; returns the new sample's position.
    int Add(const TSpeed &sample);
    // Inserts, then drops the last beyond the capacity.
    void Insert(int position, const TSpeed &sample);
    void Delete(int position);
    void Clear()
    {
        m_items.clear();
        m_first = 0;
    }
    int Count() const { return int(m_items.size()); }
    const TSpeed &Items(int position) const { return m_items[Slot(position)]; }
    TSpeed &Items(int position) { return m_items[Slot(position)]; }
    // The number the next sample gets.
    qint32 Counter() const { return m_counter; }
    int Capacity() const { return m_capacity; }

private:
    // A vector, not a deque: an empty deque already holds over half a
    // kilobyte, and the program keeps one list per torrent.
    // Once full it is a ring: the newest sample takes the oldest one's slot,
    // and m_first is the oldest's.
    std::vector<TSpeed> m_items;
    std::size_t m_first = 0;
    std::size_t Slot(int position) const { return (m_first + std::size_t(position)) % m_items.size(); }
    // Puts the oldest sample first again, for the rare edits in the middle.
    void Straighten();
    qint32 m_counter = 1;
    int m_capacity;
};
