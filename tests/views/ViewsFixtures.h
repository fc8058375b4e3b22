/*
 * Builds torrent records for the view tests: a numbered hash, a zeroed status with a name and
 * state, and a TorrentRecordData with or without that status attached.
 */
#pragma once
// Hand-built result records for the view tests.
#include "TorrentViewSource.h"

#include <QString>
#include <algorithm>
#include <cstring>
#include <memory>

namespace views_test {
inline QString HashOf(int n)
{
    // 40 hex digits, zero padded: 9 becomes 39 zeros then "9", 255 ends in "ff".
    return QStringLiteral("%1").arg(n, 40, 16, QLatin1Char('0'));
}

inline TTorrentStatusRec Status(const char *name = "file", int state = 3)
{
    TTorrentStatusRec s;
    std::memset(&s, 0, sizeof s);
    // The name is cut to the field size; a name that fills the field gets no terminator.
    std::memcpy(s.name, name, std::min(std::strlen(name), sizeof s.name));
    s.state = state;
    s.queue_position = -1;
    return s;
}

inline std::unique_ptr<TorrentRecordData> Torrent(int n)
{
    return std::make_unique<TorrentRecordData>(HashOf(n));
}

inline std::unique_ptr<TorrentRecordData> Torrent(int n, const TTorrentStatusRec &s)
{
    auto t = Torrent(n);
    t->SetStatus(s);
    return t;
}
} // namespace views_test
