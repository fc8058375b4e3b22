#pragma once
// The statistics grid of the "Torrents" page: every field of each torrent's
// latest status record, plus the row number. It follows the torrent list: a
// torrent added there gets a row here, a removed one loses it, and a refreshed
// one repaints its own row.
#include "RecordFields.h"
#include "TorrentViewSource.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QSet>
#include <vector>

class TorrentListModel;

class TorrentStatsModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int ColumnCount = 52;

    explicit TorrentStatsModel(TorrentListModel *torrents, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The value a cell shows, typed after its field: the row number for
    // column 0; without status 0, "" or, for "name", the info-hash.
    static QVariant Value(const TorrentViewSource &t, int rowIndex, int column);
    static QString Caption(int column);
    static bool HiddenAtStart(int column);

    // Sorts by column: always records it; outside 0..51 nothing moves.
    void Sort(int column, bool ascending);
    int SortColumn() const { return m_sortColumn; }

    int RowOf(const TorrentViewSource *torrent) const;
    TorrentViewSource *At(int row) const;
    // The row number shown under "ID".
    int RowIndex(int row) const;

private:
    void Add(TorrentViewSource *torrent);
    void Remove(TorrentViewSource *torrent);
    void Changed(TorrentViewSource *torrent);
    void ManyChanged(const std::vector<TorrentViewSource *> &torrents);
    void Reindex(int from);

    struct Row
    {
        int index;
        TorrentViewSource *torrent;
    };
    std::vector<Row> m_rows;
    QHash<const TorrentViewSource *, int> m_positions;
    int m_counter = 1;
    int m_sortColumn = -1;
};
