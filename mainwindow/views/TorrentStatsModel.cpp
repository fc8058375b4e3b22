/*
 * Mirrors the torrent list as a flat table. Each row pairs a torrent with a number from a running
 * counter, shown under "ID", and columns 1 to 51 read the matching status field. The list's
 * signals add, remove and repaint rows. m_positions maps each torrent to its current row and is
 * rebuilt by Reindex after every removal and sort, so RowOf stays a hash lookup. Sort orders rows
 * by one column, with the row number breaking ties, and moves persistent indexes along with their
 * rows.
 */
#include "TorrentStatsModel.h"

#include "TorrentListModel.h"
#include "ViewsCommon.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace {
// Column 0 is the row number; 1 to 51 are status fields.
bool ValidColumn(int c)
{
    return c >= 0 && c < TorrentStatsModel::ColumnCount;
}

const RecordField &FieldOf(int column)
{
    // Column 1 reads field 0. Callers deal with column 0 before this, since 0 would wrap to a huge
    // index.
    return TorrentStatusFields()[size_t(column - 1)];
}

// The sort key of one row: numbers as long double (exact for Int64), NaN
// turned into the lowest value so the order stays a strict weak ordering.
struct SortKey
{
    // Set only for number columns. CompareKeys puts NaN below every number, so it sorts first
    // ascending and last descending.
    bool isNan = false;
    long double number = 0;
    // Filled only for text columns; when both keys carry it, the text alone decides.
    std::optional<QCollatorSortKey> text;
    // The row's ID, used to break ties.
    int index = 0;
};

int CompareKeys(const SortKey &a, const SortKey &b)
{
    if (a.text && b.text) {
        const int c = a.text->compare(*b.text);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (a.isNan != b.isNan) return a.isNan ? -1 : 1;
    if (a.isNan) return 0;
    return a.number < b.number ? -1 : (b.number < a.number ? 1 : 0);
}
} // namespace

TorrentStatsModel::TorrentStatsModel(TorrentListModel *torrents, QObject *parent)
    : QAbstractTableModel(parent)
{
    // Without a list the grid stays empty and follows nothing.
    if (!torrents) return;
    // Rows already in the list come first, numbered 1, 2, 3 … in list order.
    for (int r = 0; r < torrents->rowCount(); ++r)
        Add(torrents->At(r));
    connect(torrents, &TorrentListModel::torrentAdded, this, &TorrentStatsModel::Add);
    connect(torrents, &TorrentListModel::torrentAboutToBeRemoved, this, &TorrentStatsModel::Remove);
    connect(torrents, &TorrentListModel::torrentChanged, this, &TorrentStatsModel::Changed);
    connect(torrents, &TorrentListModel::torrentsChanged, this, &TorrentStatsModel::ManyChanged);
}

int TorrentStatsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TorrentStatsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString TorrentStatsModel::Caption(int column)
{
    if (column == 0) return QStringLiteral("ID");
    return ValidColumn(column) ? QString::fromLatin1(FieldOf(column).caption) : QString();
}

bool TorrentStatsModel::HiddenAtStart(int column)
{
    static const QSet<int> hidden = {0,  1,  2,  3,  4,  5,  8,  9,  13, 17, 18, 21,
                                     22, 23, 24, 34, 35, 37, 40, 41, 42, 43, 44};
    // Columns not in the set start shown.
    return hidden.contains(column);
}

QVariant TorrentStatsModel::Value(const TorrentViewSource &t, int rowIndex, int column)
{
    if (column == 0) return rowIndex;
    if (!ValidColumn(column)) return {};
    const RecordField &field = FieldOf(column);
    const TStatusCopy *s = t.StatusRecord();
    if (!s) return column == 6 ? QVariant(t.Hash()) : EmptyFieldValue(field);
    // A magnet's name comes with its metadata: until then its info-hash.
    if (column == 6 && s->name.IsEmpty()) return t.Hash();
    return ReadField(*s, field);
}

QVariant TorrentStatsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()) || !ValidColumn(index.column())) return {};
    const Row &row = m_rows[size_t(index.row())];
    if (role == Qt::DisplayRole) {
        QVariant v = Value(*row.torrent, row.index, index.column());
        // Display text goes through OneLineText so a name with a line break or tab stays on one
        // row; the edit role hands out the raw value.
        if (v.typeId() == QMetaType::QString) return OneLineText(v.toString());
        return v;
    }
    if (role == Qt::EditRole) return Value(*row.torrent, row.index, index.column());
    return {};
}

QVariant TorrentStatsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return Caption(section);
    return {};
}

void TorrentStatsModel::Sort(int column, bool ascending)
{
    // Recorded before the checks, so SortColumn reports it even when the column is out of range or
    // the grid has fewer than two rows.
    m_sortColumn = column;
    if (!ValidColumn(column) || m_rows.size() < 2) return;

    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Column 0 is tested first because FieldOf(0) would read outside the field table.
    const bool isText = column > 0 && FieldOf(column).type == FieldType::Text;
    std::vector<std::pair<SortKey, Row>> keyed;
    keyed.reserve(m_rows.size());
    for (const Row &row : m_rows) {
        SortKey k;
        k.index = row.index;
        if (isText) {
            // Folded first: the C locale's collator ignores its case setting.
            k.text = collator.sortKey(Value(*row.torrent, row.index, column).toString().toCaseFolded());
        } else if (column == 0) {
            k.number = row.index;
        } else {
            const TStatusCopy *s = row.torrent->StatusRecord();
            // Without a status record a number column reads as 0.
            const long double v = s ? (long double)ReadFieldNumber(*s, FieldOf(column)) : 0.0L;
            // An Int64 field is copied from its raw eight bytes instead of taking the converted
            // number.
            if (FieldOf(column).type == FieldType::Int64 && s) {
                qint64 exact;
                std::memcpy(&exact, StatusFieldAddress(*s, FieldOf(column)), sizeof exact);
                k.number = exact;
            } else {
                k.number = v;
            }
            k.isNan = std::isnan(k.number);
        }
        keyed.emplace_back(std::move(k), row);
    }

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Taken after layoutAboutToBeChanged. Each persistent index is remembered by its row's ID,
    // which stays with the torrent through the move.
    const QModelIndexList before = persistentIndexList();
    std::vector<int> oldIndexOf;
    oldIndexOf.reserve(before.size());
    for (const QModelIndex &i : before)
        oldIndexOf.push_back(m_rows[size_t(i.row())].index);

    // Descending flips only the key comparison, so equal keys still run by rising ID. With IDs 1,
    // 2, 3 holding 5, NaN, 5, ascending gives 2, 1, 3 and descending 1, 3, 2.
    std::sort(keyed.begin(), keyed.end(), [ascending](const auto &a, const auto &b) {
        int c = CompareKeys(a.first, b.first);
        if (!ascending) c = -c;
        if (c != 0) return c < 0;
        return a.first.index < b.first.index; // equal rows: a fixed order
    });
    for (size_t i = 0; i < keyed.size(); ++i)
        m_rows[i] = keyed[i].second;
    // Rebuilds every torrent's row in m_positions.
    Reindex(0);

    // IDs never repeat, so this map finds each remembered row's new place.
    QHash<int, int> rowOfIndex;
    for (int r = 0; r < int(m_rows.size()); ++r)
        rowOfIndex.insert(m_rows[size_t(r)].index, r);
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i)
        after.push_back(index(rowOfIndex.value(oldIndexOf[size_t(i)]), before[i].column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int TorrentStatsModel::RowOf(const TorrentViewSource *torrent) const
{
    return m_positions.value(torrent, -1);
}

TorrentViewSource *TorrentStatsModel::At(int row) const
{
    return row >= 0 && row < int(m_rows.size()) ? m_rows[size_t(row)].torrent : nullptr;
}

int TorrentStatsModel::RowIndex(int row) const
{
    return row >= 0 && row < int(m_rows.size()) ? m_rows[size_t(row)].index : 0;
}

void TorrentStatsModel::Add(TorrentViewSource *torrent)
{
    // A null torrent, or one already shown, is ignored.
    if (!torrent || m_positions.contains(torrent)) return;
    // New rows go to the end even while the grid is sorted, and stay there until the next Sort.
    const int row = int(m_rows.size());
    beginInsertRows({}, row, row);
    // The running counter never gives a number twice, also after removals.
    m_rows.push_back(Row{m_counter++, torrent});
    m_positions.insert(torrent, row);
    endInsertRows();
}

void TorrentStatsModel::Remove(TorrentViewSource *torrent)
{
    const int row = RowOf(torrent);
    if (row < 0) return;
    beginRemoveRows({}, row, row);
    m_rows.erase(m_rows.begin() + row);
    m_positions.remove(torrent);
    // Rows after the removed one move up by one. Removing row 1 of 4 shifts the torrents at rows 2
    // and 3 to rows 1 and 2.
    Reindex(row);
    endRemoveRows();
}

void TorrentStatsModel::Changed(TorrentViewSource *torrent)
{
    const int row = RowOf(torrent);
    // The whole row is repainted, since any field may have changed.
    if (row >= 0) emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

void TorrentStatsModel::ManyChanged(const std::vector<TorrentViewSource *> &torrents)
{
    // This grid sorts on its own: its rows are found and told in runs too.
    std::vector<int> rows;
    rows.reserve(torrents.size());
    for (TorrentViewSource *t : torrents)
        if (const int row = RowOf(t); row >= 0) rows.push_back(row);
    // Sorted rows are merged into runs of neighbours or repeats, with one dataChanged per run.
    // Rows 2, 3, 3, 4, 7, 9, 10 give 2–4, 7 and 9–10.
    std::sort(rows.begin(), rows.end());
    for (size_t i = 0; i < rows.size();) {
        size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1] <= rows[j] + 1)
            ++j;
        emit dataChanged(index(rows[i], 0), index(rows[j], ColumnCount - 1));
        i = j + 1;
    }
}

void TorrentStatsModel::Reindex(int from)
{
    // Only rows from "from" onward change position, so a removal rewrites just the tail.
    for (int i = from; i < int(m_rows.size()); ++i)
        m_positions[m_rows[size_t(i)].torrent] = i;
}
