#pragma once
// Reading the engine's result records safely: counts clamped to the entries the
// buffer really holds, fixed-width texts cut at their first NUL or their width.
#include "LibTorrentFlat.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class TTorrentFileObj;

// A fixed-width 8-bit text field: up to the first NUL, at most width bytes,
// read as UTF-8 with bad sequences replaced.
QString FixedText(const char *field, int width);
template <std::size_t N> QString FixedText(const char (&field)[N])
{
    return FixedText(field, int(N));
}

// Valid entries of the peer lists: 0 for a missing list or a count below 1.
int ConnectedPeerCount(const TPeerInfoList *list);
int FullPeerCount(const TFullPeerList *list);
// Entry i, or nullptr when i is not below the clamped count.
const TPeerInfoRec *ConnectedPeerAt(const TPeerInfoList *list, int i);
const TPeerListEntry *FullPeerAt(const TFullPeerList *list, int i);

// The texts of the peer state bits that are set, in their fixed order.
QStringList PeerFlagTexts(int32_t flags);
// The texts of the source bits that are set ("tracker", "dht", ...).
QStringList PeerSourceTexts(int32_t source);
// "torrent", "global", "network" or "idle".
QString BandwidthStateText(int32_t state);

// An untouched or reset map draws as an empty bar.
bool PiecesMapEmpty(const TPiecesRec *pieces);

// The alerts of a pop: one item per alert.
QStringList ParseAlerts(const QString &text);
// The lines of a comma text, split at CR LF, CR or LF outside double quotes;
// the empty piece after a final line break is not a line.
QStringList CommaTextLines(const QString &text);
// One file object per line of a file list, in file-index order.
std::vector<std::unique_ptr<TTorrentFileObj>> ParseFileList(const QString &hash, const QString &text);
