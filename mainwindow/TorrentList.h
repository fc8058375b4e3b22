#pragma once
// The torrents the window shows, in list order, each with whether the current
// filter shows it. The list view and its model are built over this.
#include <QList>
#include <QString>
#include <QStringList>

class TTorrentList
{
public:
    void Add(const QString &infoHash, bool visible = true);
    bool Remove(const QString &infoHash);
    bool Contains(const QString &infoHash) const;
    void SetVisible(const QString &infoHash, bool visible);
    int Count() const { return int(m_rows.size()); }
    // The info-hashes of the rows the filter shows, in list order.
    QStringList VisibleHashes() const;

private:
    struct Row
    {
        QString infoHash;
        bool visible = true;
    };
    QList<Row> m_rows;
};
