#include "TorrentList.h"

void TTorrentList::Add(const QString &infoHash, bool visible)
{
    if (!Contains(infoHash)) m_rows.append(Row{infoHash, visible});
}

bool TTorrentList::Remove(const QString &infoHash)
{
    return m_rows.removeIf([&](const Row &r) { return r.infoHash == infoHash; }) > 0;
}

bool TTorrentList::Contains(const QString &infoHash) const
{
    for (const Row &r : m_rows)
        if (r.infoHash == infoHash) return true;
    return false;
}

void TTorrentList::SetVisible(const QString &infoHash, bool visible)
{
    for (Row &r : m_rows)
        if (r.infoHash == infoHash) r.visible = visible;
}

QStringList TTorrentList::VisibleHashes() const
{
    QStringList out;
    for (const Row &r : m_rows)
        if (r.visible) out << r.infoHash;
    return out;
}
