// A torrent's status as the flat record reports it.
#pragma once

#include "LibTorrentFlat.h"

#include <libtorrent/torrent_status.hpp>

#include <string>

namespace ltflat {

// Everything but the two rate limits, which the session keeps apart.
void FillStatus(TTorrentStatusRec &r, const lt::torrent_status &st);

// A status record kept without the unused room of its three text fields,
// which is three quarters of the record, nor its numbers that are zero: the
// session keeps one per torrent.
class PackedStatus
{
public:
    PackedStatus() = default;
    explicit PackedStatus(const TTorrentStatusRec &r);

    explicit operator bool() const { return !m_bytes.empty(); }
    void Unpack(TTorrentStatusRec &out) const;
    void Reset() { std::string().swap(m_bytes); }

private:
    std::string m_bytes;
};

} // namespace ltflat
