#pragma once
// The window's own copy of a torrent's status record: the numbers as the
// engine's record holds them, the three texts only as long as they are. The
// engine's record gives each text 256 bytes, three quarters of its size, and
// the window keeps one status per torrent, so ten thousand torrents would
// hold ten megabytes of mostly empty text.
#include "LibTorrentFlat.h"

#include <QByteArray>
#include <QString>
#include <cstddef>

// A text field of the record, cut at its first NUL.
class TStatusText
{
public:
    // Always NUL-terminated; "" when empty.
    const char *Data() const { return m_bytes.isNull() ? "" : m_bytes.constData(); }
    int Size() const { return int(m_bytes.size()); }
    bool IsEmpty() const { return m_bytes.isEmpty(); }
    char operator[](int i) const { return i < Size() ? m_bytes.at(i) : '\0'; }
    // Read as UTF-8 with bad sequences replaced, as the record's texts are.
    QString Text() const { return QString::fromUtf8(m_bytes); }
    // The bytes themselves, shared rather than copied by whoever keeps them.
    const QByteArray &Bytes() const { return m_bytes; }

    // True when a fixed-width field holds the same text.
    bool Same(const char *field, std::size_t width) const;
    // Takes a fixed-width field's text; keeps the current storage when it is the same.
    void Assign(const char *field, std::size_t width);

private:
    QByteArray m_bytes;
};

#pragma pack(push, 1)
// The same names as the engine's record, so reading code reads it alike.
struct TStatusNumbers
{
    int32_t is_sequential_download;
    int32_t download_limit;
    int32_t upload_limit;
    int32_t auto_managed;
    int32_t queue_position;
    // name
    int64_t size;
    int32_t state;
    int32_t paused;
    float progress;
    // error
    int32_t next_announce;
    int32_t announce_interval;
    // current_tracker
    int64_t total_download;
    int64_t total_upload;
    int64_t total_payload_download;
    int64_t total_payload_upload;
    int64_t total_failed_bytes;
    int64_t total_redundant_bytes;
    float download_rate;
    float upload_rate;
    float download_payload_rate;
    float upload_payload_rate;
    int32_t num_seeds;
    int32_t num_peers;
    int32_t num_complete;
    int32_t num_incomplete;
    int32_t list_seeds;
    int32_t list_peers;
    int32_t connect_candidates;
    int32_t num_pieces;
    int64_t total_done;
    int64_t total_wanted_done;
    int64_t total_wanted;
    float distributed_copies;
    int32_t block_size;
    int32_t num_uploads;
    int32_t num_connections;
    int32_t uploads_limit;
    int32_t connections_limit;
    int32_t storage_mode;
    int32_t up_bandwidth_queue;
    int32_t down_bandwidth_queue;
    int64_t all_time_upload;
    int64_t all_time_download;
    int32_t active_time;
    int32_t seeding_time;
    int32_t seed_rank;
    int32_t last_scrape;
    int32_t has_incoming;
};
#pragma pack(pop)

class TStatusCopy : public TStatusNumbers
{
public:
    TStatusCopy() : TStatusNumbers{} {}
    // Implicit: code and tests that hold an engine record may pass it where a copy is read.
    TStatusCopy(const TTorrentStatusRec &rec) : TStatusNumbers{} { Assign(rec); }

    // Takes the record; texts that did not change keep their storage.
    void Assign(const TTorrentStatusRec &rec);
    // True when the record holds exactly this status.
    bool Same(const TTorrentStatusRec &rec) const;
    // The full engine record again (for readers that go by the record's offsets).
    void Unpack(TTorrentStatusRec &out) const;

    TStatusText name;
    TStatusText error;
    TStatusText current_tracker;
};

// The text as the record's readers show it.
inline QString FixedText(const TStatusText &text)
{
    return text.Text();
}
