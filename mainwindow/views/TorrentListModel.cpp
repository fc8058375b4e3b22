/*
 * Owns the torrent list's rows and serves them to views, with a proxy that sorts and filters them.
 * Each row holds its TorrentViewSource, an add-order sequence number and a visible flag.
 * m_positions maps hash to row and is rebuilt past any removed row, and each row's filter bits
 * feed running per-filter counts. Status changes reach views either at once (RowChanged) or
 * batched until the event loop next runs (RowChangedSoon, then TellChanges). Add, AddAll and
 * Remove flush the batch first, so the queued row numbers are told while they still name the same
 * rows.
 */
#include "TorrentListModel.h"

#include "TorrentFilters.h"

#include <cstring>

#include "EngineRecords.h"
#include "ViewsCommon.h"

#include <QSet>
#include <algorithm>
#include <cmath>

namespace {
// Window colour values of the status texts and the grey of unknown names.
constexpr quint32 GreyText = 0x808080;
constexpr quint32 QueuedColor = 0x578B2E;
constexpr quint32 CheckingColor = 0x0000FF;
constexpr quint32 FetchingColor = 0x808000;
constexpr quint32 FinishedColor = 0x800000;
constexpr quint32 SeedingColor = 0xFF0000;

// statsColumn is what StatsColumnFor returns for the list column; -1 marks a column with none.
struct ColumnInfo
{
    const char *caption;
    int width;
    Qt::Alignment header;
    Qt::Alignment cell;
    int statsColumn;
};

// Indexed by the list's column constants, so rows must keep the constants' order; header and cell
// alignments may differ, as for Started and ETA.
const ColumnInfo Columns[TorrentListModel::ColumnCount] = {
    {"#", 24, Qt::AlignHCenter, Qt::AlignHCenter, 5},
    {"Name", 60, Qt::AlignLeft, Qt::AlignLeft, 6},
    {"Size", 62, Qt::AlignRight, Qt::AlignRight, 7},
    {"Downloaded", 75, Qt::AlignRight, Qt::AlignRight, 46},
    {"Uploaded", 61, Qt::AlignRight, Qt::AlignRight, 45},
    {"Started", 65, Qt::AlignRight, Qt::AlignHCenter, -1},
    {"Status", 67, Qt::AlignRight, Qt::AlignHCenter, 8},
    {"Progress", 65, Qt::AlignHCenter, Qt::AlignHCenter, 10},
    {"ETA", 60, Qt::AlignLeft, Qt::AlignHCenter, -1},
    {"Down", 66, Qt::AlignRight, Qt::AlignRight, 21},
    {"Up", 66, Qt::AlignRight, Qt::AlignRight, 22},
    {"Health", 52, Qt::AlignRight, Qt::AlignRight, 36},
    {"Seeds", 52, Qt::AlignRight, Qt::AlignRight, 25},
    {"Peers", 56, Qt::AlignRight, Qt::AlignRight, 26},
};

bool ValidColumn(int c)
{
    return c >= 0 && c < TorrentListModel::ColumnCount;
}

// Only a paused value of exactly 1 counts, and a paused session shows every torrent as paused.
bool ShownAsPaused(const TStatusCopy &s, bool sessionPaused)
{
    return sessionPaused || s.paused == 1;
}
} // namespace

TorrentListModel::TorrentListModel(QObject *parent) : QAbstractTableModel(parent) {}

TorrentListModel::~TorrentListModel() = default;

int TorrentListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TorrentListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString TorrentListModel::Caption(int column)
{
    return ValidColumn(column) ? QString::fromLatin1(Columns[column].caption) : QString();
}

int TorrentListModel::DefaultWidth(int column)
{
    return ValidColumn(column) ? Columns[column].width : 0;
}

Qt::Alignment TorrentListModel::HeaderAlignment(int column)
{
    return ValidColumn(column) ? Columns[column].header : Qt::AlignLeft;
}

Qt::Alignment TorrentListModel::CellAlignment(int column)
{
    return ValidColumn(column) ? Columns[column].cell : Qt::AlignLeft;
}

int TorrentListModel::StatsColumnFor(int listColumn)
{
    return ValidColumn(listColumn) ? Columns[listColumn].statsColumn : -1;
}

// Example: a paused, auto-managed torrent reads "queued", but with an error it reads "error: " and
// the error text; a state outside 0 to 7 reads "unknown".
QString TorrentListModel::StatusText(const TStatusCopy &s, bool sessionPaused)
{
    // An error stops the torrent; "queued" or "stopped" would hide why.
    if (const QString error = ErrorText(s); !error.isEmpty()) return QStringLiteral("error: ") + error;
    if (ShownAsPaused(s, sessionPaused))
        return s.auto_managed == 1 ? QStringLiteral("queued") : QStringLiteral("stopped");
    switch (s.state) {
    case 0:
        return QStringLiteral("checking (q)");
    case 1:
        return QStringLiteral("checking");
    case 2:
        return QStringLiteral("dl metadata");
    case 3:
        return QStringLiteral("downloading");
    case 4:
        return QStringLiteral("finished");
    case 5:
        return QStringLiteral("seeding");
    case 6:
        return QStringLiteral("allocating");
    case 7:
        return QStringLiteral("resuming");
    default:
        return QStringLiteral("unknown");
    }
}

QString TorrentListModel::ErrorText(const TStatusCopy &s)
{
    return s.error.Text();
}

// Checks run in StatusText's order: error first, then paused, then the engine state, so a cell's
// colour follows the same case as its text.
QColor TorrentListModel::StatusColor(const TStatusCopy &s, bool sessionPaused)
{
    if (!s.error.IsEmpty()) return QColor(Qt::red);
    if (ShownAsPaused(s, sessionPaused))
        return s.auto_managed == 1 ? ColorFromColorRef(QueuedColor) : QColor(Qt::black);
    switch (s.state) {
    case 0:
    case 1:
    case 6:
        return ColorFromColorRef(CheckingColor);
    case 2:
    case 3:
        return ColorFromColorRef(FetchingColor);
    case 4:
        return ColorFromColorRef(FinishedColor);
    case 5:
        return ColorFromColorRef(SeedingColor);
    default:
        return QColor(Qt::black);
    }
}

// Without a status record only Name, which shows the hash, and Status have text; every other
// column is empty.
QString TorrentListModel::CellText(const TorrentViewSource &t, int column, bool sessionPaused,
                                   bool showRemaining)
{
    const TStatusCopy *s = t.StatusRecord();
    if (!s) {
        if (column == ColName) return t.Hash();
        if (column == ColStatus) return QStringLiteral("dht lookup");
        return {};
    }
    switch (column) {
    case ColQueue:
        // A torrent outside the queue (seeding, not auto-managed) has no place to show.
        return s->queue_position < 0 ? QString() : QString::number(s->queue_position);
    case ColName: {
        // A magnet's name comes with its metadata: until then its info-hash.
        const QString name = FixedText(s->name);
        return name.isEmpty() ? t.Hash() : OneLineText(name);
    }
    case ColSize:
        return FormatSize(s->size);
    case ColDownloaded:
        return FormatSize(s->all_time_download);
    case ColUploaded:
        return FormatSize(s->all_time_upload);
    case ColStarted: {
        const QDateTime started = t.Started();
        // Qt's "MM" is the month; the date separator is the program's '-'.
        return started.isValid() ? started.toString(QStringLiteral("dd-MM hh:mm")) : QString();
    }
    case ColStatus:
        return StatusText(*s, sessionPaused);
    case ColProgress:
        return FormatFixed2(double(s->progress) * 100.0) + QLatin1Char('%');
    case ColEta:
        return OneLineText(t.EtaText(showRemaining));
    // What the user's data moves at: the protocol's own traffic is no download.
    case ColDown:
        return FormatRate(s->download_payload_rate) + QStringLiteral("/s");
    case ColUp:
        return FormatRate(s->upload_payload_rate) + QStringLiteral("/s");
    case ColHealth: {
        // Example: distributed_copies 1.234 gives 123.4, shown as "123%"; a NaN or an infinity
        // skips rounding and is printed as QString::number gives it.
        const double v = double(s->distributed_copies) * 100.0;
        return (std::isfinite(v) ? QString::number(std::round(v), 'f', 0) : QString::number(v)) +
               QLatin1Char('%');
    }
    case ColSeeds:
        // Example: 3 seeds connected and 12 in the list give "3(12)".
        return QStringLiteral("%1(%2)").arg(s->num_seeds).arg(s->list_seeds);
    case ColPeers:
        return QStringLiteral("%1(%2)").arg(s->num_peers).arg(s->list_peers);
    default:
        return {};
    }
}

namespace {
// The Up cell's tooltip line naming the torrent's own upload limit (bytes per
// second; 0 or less is none).
QString UploadLimitText(int32_t bytesPerSecond)
{
    return QStringLiteral("Upload limit of this torrent: ") +
           (bytesPerSecond > 0 ? FormatRate(bytesPerSecond) + QStringLiteral("/s")
                               : QStringLiteral("Unlimited"));
}
} // namespace

QVariant TorrentListModel::data(const QModelIndex &index, int role) const
{
    // Rows and columns out of range give an invalid QVariant rather than indexing past m_rows or
    // Columns.
    if (!index.isValid() || index.row() >= int(m_rows.size()) || !ValidColumn(index.column())) return {};
    const TorrentViewSource &t = *m_rows[size_t(index.row())].torrent;
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return CellText(t, column, m_sessionPaused, m_showRemaining);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(CellAlignment(column) | Qt::AlignVCenter);
    case Qt::ToolTipRole: {
        // The whole value, for a column too narrow for it.
        const QString text = CellText(t, column, m_sessionPaused, m_showRemaining);
        // Each torrent has an upload limit of its own, 20 KB/s unless changed,
        // which the session's "Unlimited" does not lift: a slow seed is explained here.
        if (column == ColUp)
            if (const TStatusCopy *s = t.StatusRecord())
                return text + QLatin1Char('\n') + UploadLimitText(s->upload_limit);
        return text;
    }
    case Qt::ForegroundRole: {
        const TStatusCopy *s = t.StatusRecord();
        if (column == ColName) {
            // Grey marks a name not yet filled in, including one equal to the hash, which CellText
            // shows in its place.
            if (!s || s->name.IsEmpty() || FixedText(s->name) == t.Hash()) return ColorFromColorRef(GreyText);
        } else if (column == ColStatus) {
            return s ? StatusColor(*s, m_sessionPaused) : ColorFromColorRef(GreyText);
        } else if (column == ColProgress) {
            return ColorFromColorRef(GreyText);
        }
        return {};
    }
    case ProgressRole: {
        const TStatusCopy *s = t.StatusRecord();
        if (!s) return {};
        // Example: 1.3 paints as 1.0 and a NaN as 0.0.
        const double p = s->progress;
        // Garbage from the engine must not paint past the cell.
        return std::isfinite(p) ? std::clamp(p, 0.0, 1.0) : 0.0;
    }
    // True once the torrent has a status record; ProgressRole stays invalid until then.
    case HasStatusRole:
        return t.StatusRecord() != nullptr;
    case Qt::DecorationRole:
        // The icon shows on the Name column only, and only after SetNameIcon has set a non-null
        // one.
        if (column == ColName && !m_nameIcon.isNull()) return m_nameIcon;
        return {};
    default:
        return {};
    }
}

QVariant TorrentListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || !ValidColumn(section)) return {};
    if (role == Qt::DisplayRole) return Caption(section);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(HeaderAlignment(section) | Qt::AlignVCenter);
    // A first click on a header sorts ascending.
    if (role == Qt::InitialSortOrderRole) return QVariant::fromValue(Qt::AscendingOrder);
    return {};
}

void TorrentListModel::SetNameIcon(const QIcon &icon)
{
    m_nameIcon = icon;
    // Only the Name column repaints, and an empty list emits nothing, since index(rowCount() - 1,
    // …) would then be invalid.
    if (!m_rows.empty()) emit dataChanged(index(0, ColName), index(rowCount() - 1, ColName));
}

TorrentViewSource *TorrentListModel::Add(std::unique_ptr<TorrentViewSource> torrent)
{
    // A null torrent or an already-listed hash is refused with nullptr; the unique_ptr parameter
    // then destroys the refused object on return.
    if (!torrent || m_positions.contains(torrent->Hash())) return nullptr;
    TellChanges();
    const int row = int(m_rows.size());
    beginInsertRows({}, row, row);
    ++m_revision;
    TorrentViewSource *t = torrent.get();
    // The new row's position is its index before the push, so m_positions and m_rows agree once
    // push_back runs; NoteRow then counts its filters and its rates.
    m_positions.insert(t->Hash(), row);
    m_rows.push_back(Row{std::move(torrent), m_nextSequence++, true});
    NoteRow(m_rows.back());
    endInsertRows();
    // Emitted after endInsertRows, so a listener already finds the row in the model.
    emit torrentAdded(t);
    return t;
}

void TorrentListModel::AddAll(std::vector<std::unique_ptr<TorrentViewSource>> torrents)
{
    QSet<QString> batch;
    // Nulls, hashes already listed and repeats within the batch all go before any insertion, and
    // of repeats the first stays: hashes A, B, A with B already listed leave only the first A.
    std::erase_if(torrents, [&](const std::unique_ptr<TorrentViewSource> &t) {
        if (!t || m_positions.contains(t->Hash()) || batch.contains(t->Hash())) return true;
        batch.insert(t->Hash());
        return false;
    });
    if (torrents.empty()) return;
    TellChanges();
    const int first = int(m_rows.size());
    // One insert notice covers the whole batch, so views lay out once rather than once per
    // torrent.
    beginInsertRows({}, first, first + int(torrents.size()) - 1);
    ++m_revision;
    m_rows.reserve(m_rows.size() + torrents.size());
    m_positions.reserve(qsizetype(m_rows.size() + torrents.size()));
    for (auto &torrent : torrents) {
        m_positions.insert(torrent->Hash(), int(m_rows.size()));
        m_rows.push_back(Row{std::move(torrent), m_nextSequence++, true});
        NoteRow(m_rows.back());
    }
    endInsertRows();
    // torrentAdded goes out per torrent, in row order, only after the insert has ended.
    for (int row = first; row < int(m_rows.size()); ++row)
        emit torrentAdded(m_rows[size_t(row)].torrent.get());
}

bool TorrentListModel::Remove(const QString &hash)
{
    const int row = RowOf(hash);
    if (row < 0) return false;
    TellChanges();
    // Told before beginRemoveRows, while the torrent still sits at its row and is found by its
    // hash.
    emit torrentAboutToBeRemoved(m_rows[size_t(row)].torrent.get());
    beginRemoveRows({}, row, row);
    ++m_revision;
    // Keep the record alive until the views have let go of the row.
    std::unique_ptr<TorrentViewSource> gone = std::move(m_rows[size_t(row)].torrent);
    // The row leaves the moving set and the filter counts before it is erased, so neither keeps a
    // reference to it.
    m_moving.erase(m_rows[size_t(row)].sequence);
    Uncount(m_rows[size_t(row)]);
    m_rows.erase(m_rows.begin() + row);
    m_positions.remove(hash);
    // Every later row moved up by one: removing row 2 of 5 renumbers the hashes of rows 3 and 4 to
    // 2 and 3.
    Reindex(row);
    endRemoveRows();
    return true;
}

void TorrentListModel::Clear()
{
    // Pending row numbers are dropped, not told, since after the reset none of them names a row; a
    // TellChanges already queued then finds nothing to do.
    m_changedSoon.clear();
    // Each torrent is announced before beginResetModel, while it is still reachable.
    for (const Row &r : m_rows)
        emit torrentAboutToBeRemoved(r.torrent.get());
    beginResetModel();
    ++m_revision;
    m_rows.clear();
    m_positions.clear();
    m_moving.clear();
    // Counts are zeroed outright rather than uncounted row by row, since every row goes.
    m_filterCounts = {};
    ++m_filterRevision;
    endResetModel();
}

void TorrentListModel::Reindex(int from)
{
    // operator[] overwrites each hash's entry with its current row; rows before from keep their
    // positions.
    for (int i = from; i < int(m_rows.size()); ++i)
        m_positions[m_rows[size_t(i)].torrent->Hash()] = i;
}

TorrentViewSource *TorrentListModel::Find(const QString &hash) const
{
    const int row = RowOf(hash);
    return row < 0 ? nullptr : m_rows[size_t(row)].torrent.get();
}

TorrentViewSource *TorrentListModel::At(int row) const
{
    return row >= 0 && row < int(m_rows.size()) ? m_rows[size_t(row)].torrent.get() : nullptr;
}

namespace {
bool Counts(float rate)
{
    return std::isfinite(rate) && rate > 0;
}
} // namespace

void TorrentListModel::NoteRow(Row &row)
{
    const TStatusCopy *s = row.torrent ? row.torrent->StatusRecord() : nullptr;
    // Only finite positive payload rates put a row in the moving set, keyed by its sequence, which
    // PayloadRates iterates instead of every row.
    if (s && (Counts(s->download_payload_rate) || Counts(s->upload_payload_rate)))
        m_moving.insert_or_assign(row.sequence, row.torrent.get());
    else
        m_moving.erase(row.sequence);
    // Bit f is set for each filter the status belongs to; a row without status gets only the All
    // bit, since BelongsToFilter accepts null only for All.
    quint8 filters = 0;
    for (int f = 0; f < TorrentFilterCount; ++f)
        if (BelongsToFilter(TTorrentFilter(f), s)) filters |= quint8(1u << f);
    // Unchanged bits leave the counts and m_filterRevision untouched.
    if (filters == row.filters) return;
    // Old bits come off before the new ones go on. Example: an unpaused torrent moving payload
    // above 1024 bytes per second has bits 0, 1 and 4 while downloading (state 3) and 0, 1 and 3
    // while seeding (state 5), a net move of one count from Downloading to Completed.
    Uncount(row);
    row.filters = filters;
    for (int f = 0; f < TorrentFilterCount; ++f)
        if (filters & (1u << f)) ++m_filterCounts[size_t(f)];
}

void TorrentListModel::Uncount(const Row &row)
{
    for (int f = 0; f < TorrentFilterCount; ++f)
        if (row.filters & (1u << f)) --m_filterCounts[size_t(f)];
    // Every uncount bumps the revision, so it changes whenever a row's filter bits change or a row
    // leaves.
    ++m_filterRevision;
}

std::pair<double, double> TorrentListModel::PayloadRates() const
{
    // Every row's status comes with a change told for it: only the rows last
    // told moving can add anything, summed in the rows' order as before.
    double down = 0, up = 0;
    for (const auto &[sequence, torrent] : m_moving)
        if (const TStatusCopy *s = torrent->StatusRecord()) {
            // Rates failing Counts, such as NaN, an infinity, zero or a negative value, add
            // nothing.
            if (Counts(s->download_payload_rate)) down += s->download_payload_rate;
            if (Counts(s->upload_payload_rate)) up += s->upload_payload_rate;
        }
    return {down, up};
}

int TorrentListModel::RowOf(const QString &hash) const
{
    // -1 for an unknown hash, which each caller here treats as no row.
    return m_positions.value(hash, -1);
}

quint64 TorrentListModel::Sequence(int row) const
{
    // 0 for a row out of range.
    return row >= 0 && row < int(m_rows.size()) ? m_rows[size_t(row)].sequence : 0;
}

bool TorrentListModel::TorrentChanged(const QString &hash)
{
    return RowChanged(RowOf(hash));
}

bool TorrentListModel::RowChangedSoon(int row)
{
    if (row < 0 || row >= int(m_rows.size())) return false;
    ++m_revision;
    // The counts are updated now; only the views' notice waits. The flush is queued once per
    // batch, when the first row arrives, so many replies in one pass of the event loop cost a
    // single TellChanges.
    NoteRow(m_rows[size_t(row)]);
    if (m_changedSoon.empty())
        QMetaObject::invokeMethod(this, &TorrentListModel::TellChanges, Qt::QueuedConnection);
    m_changedSoon.push_back(row);
    return true;
}

void TorrentListModel::TellChanges()
{
    if (m_changedSoon.empty()) return;
    std::vector<int> rows;
    rows.swap(m_changedSoon);
    // Sorted and deduplicated so each row is told once and neighbours merge. Example: pending 5,
    // 3, 4, 9, 3 become 3, 4, 5, 9, giving dataChanged for rows 3 to 5 and for row 9, and one
    // torrentsChanged with four torrents.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::vector<TorrentViewSource *> torrents;
    torrents.reserve(rows.size());
    for (size_t i = 0; i < rows.size();) {
        size_t j = i;
        // j walks to the end of a run of consecutive row numbers.
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1)
            ++j;
        emit dataChanged(index(rows[i], 0), index(rows[j], ColumnCount - 1));
        for (size_t k = i; k <= j; ++k)
            torrents.push_back(m_rows[size_t(rows[k])].torrent.get());
        i = j + 1;
    }
    emit torrentsChanged(torrents);
}

bool TorrentListModel::RowChanged(int row)
{
    // Unlike RowChangedSoon, views hear at once, with torrentChanged for this torrent alone.
    if (row < 0 || row >= int(m_rows.size())) return false;
    ++m_revision;
    NoteRow(m_rows[size_t(row)]);
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    emit torrentChanged(m_rows[size_t(row)].torrent.get());
    return true;
}

void TorrentListModel::SetRowVisible(int row, bool visible)
{
    // Setting a row to the visibility it already has emits nothing.
    if (row < 0 || row >= int(m_rows.size()) || m_rows[size_t(row)].visible == visible) return;
    m_rows[size_t(row)].visible = visible;
    // The proxy connects this signal to RefreshFilter, so the list refilters.
    emit rowVisibilityChanged();
}

void TorrentListModel::SetRowsVisible(const std::function<int(int row)> &visible)
{
    bool changed = false;
    for (size_t r = 0; r < m_rows.size(); ++r) {
        const int v = visible(int(r));
        // The callback's -1 leaves the row as it is, 0 hides it and any other value shows it; at
        // most one rowVisibilityChanged goes out, however many rows change.
        if (v < 0 || m_rows[r].visible == (v != 0)) continue;
        m_rows[r].visible = v != 0;
        changed = true;
    }
    if (changed) emit rowVisibilityChanged();
}

bool TorrentListModel::IsRowVisible(int row) const
{
    return row >= 0 && row < int(m_rows.size()) && m_rows[size_t(row)].visible;
}

void TorrentListModel::SetSessionPaused(bool paused)
{
    if (m_sessionPaused == paused) return;
    m_sessionPaused = paused;
    // Of the columns, only Status reads the session's paused state, in its text and colour, so
    // only it repaints.
    if (!m_rows.empty()) emit dataChanged(index(0, ColStatus), index(rowCount() - 1, ColStatus));
}

void TorrentListModel::SetShowRemaining(bool showRemaining)
{
    if (m_showRemaining == showRemaining) return;
    m_showRemaining = showRemaining;
    // Only the ETA column reads showRemaining.
    if (!m_rows.empty()) emit dataChanged(index(0, ColEta), index(rowCount() - 1, ColEta));
}

// ---------------------------------------------------------------------------

TorrentListProxy::TorrentListProxy(QObject *parent) : QSortFilterProxyModel(parent)
{
    // The list sorts only when a header is clicked; re-sorting on every
    // status reply would cost O(n log n) per reply.
    setDynamicSortFilter(false);
    // Case-insensitive ordering for Name and Status; MakeKey also folds the text itself.
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
}

void TorrentListProxy::setSourceModel(QAbstractItemModel *model)
{
    // Drops every connection from the old model to this proxy before switching.
    if (m_model) disconnect(m_model, nullptr, this, nullptr);
    // A model of any other type leaves m_model null, so sorting falls back to the base lessThan
    // and every row passes the filter.
    m_model = qobject_cast<TorrentListModel *>(model);
    QSortFilterProxyModel::setSourceModel(model);
    if (m_model)
        connect(m_model, &TorrentListModel::rowVisibilityChanged, this, &TorrentListProxy::RefreshFilter);
}

void TorrentListProxy::RefreshFilter()
{
    invalidateFilter();
}

TorrentListProxy::Key TorrentListProxy::MakeKey(const TorrentListModel &model, int row, int column,
                                                const QCollator &collator)
{
    // The key's group comes before its value: 0 for a number or a text, 1 for a NaN. A row without
    // a torrent or without a status record keeps the default-built key.
    Key k;
    k.sequence = model.Sequence(row);
    const TorrentViewSource *t = model.At(row);
    if (!t) return k;
    const TStatusCopy *s = t->StatusRecord();
    if (!s) return k; // group 2
    // A NaN gets value 0 in group 1, so NaNs tie among themselves and then fall back to add order.
    auto number = [&k](long double v) {
        k.group = std::isnan(v) ? 1 : 0;
        k.value = k.group == 0 ? v : 0.0L;
    };
    switch (column) {
    case TorrentListModel::ColQueue:
        number(s->queue_position);
        break;
    case TorrentListModel::ColSize:
        number(s->size);
        break;
    case TorrentListModel::ColDownloaded:
        number(s->all_time_download);
        break;
    case TorrentListModel::ColUploaded:
        number(s->all_time_upload);
        break;
    case TorrentListModel::ColStarted: {
        const QDateTime started = t->Started();
        // An invalid start time counts as NaN and sorts with the missing values.
        number(started.isValid() ? (long double)started.toMSecsSinceEpoch() : (long double)NAN);
        break;
    }
    case TorrentListModel::ColProgress:
        number(s->progress);
        break;
    case TorrentListModel::ColEta:
        // By time, not by text: "2 days" must not come before "23:59:59".
        number(t->EtaSeconds());
        break;
    case TorrentListModel::ColDown:
        number(s->download_payload_rate);
        break;
    case TorrentListModel::ColUp:
        number(s->upload_payload_rate);
        break;
    case TorrentListModel::ColHealth:
        number(s->distributed_copies);
        break;
    case TorrentListModel::ColSeeds:
        number(s->num_seeds);
        break;
    case TorrentListModel::ColPeers:
        number(s->num_peers);
        break;
    default: // Name, Status: their texts
        // Name and Status compare by the collator's sort key of the very text the cell shows.
        k.group = 0;
        // Folded first: the collator of the C locale does not honour its
        // case setting in sort keys.
        k.value = collator.sortKey(
            TorrentListModel::CellText(*t, column, model.SessionPaused(), model.ShowRemaining())
                .toCaseFolded());
        break;
    }
    return k;
}

bool TorrentListProxy::KeyBefore(const Key &a, const Key &b, Qt::SortOrder order)
{
    // Groups compare before the order is applied, so group 0 leads in both directions. Example:
    // descending, values 5 and 7 put 7 first, a NaN stays after both, and equal values keep add
    // order.
    if (a.group != b.group) return a.group < b.group;
    if (a.group == 0) {
        int c = 0;
        if (const auto *x = std::get_if<long double>(&a.value)) {
            const long double y = std::get<long double>(b.value);
            c = *x < y ? -1 : (y < *x ? 1 : 0);
        } else {
            c = std::get<QCollatorSortKey>(a.value).compare(std::get<QCollatorSortKey>(b.value));
            c = c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        if (order == Qt::DescendingOrder) c = -c;
        if (c != 0) return c < 0;
    }
    return a.sequence < b.sequence;
}

void TorrentListProxy::sort(int column, Qt::SortOrder order)
{
    // Read every row's key once: O(n) reads, then O(n log n) cheap compares.
    m_keys.clear();
    if (m_model && column >= 0) {
        m_keys.reserve(size_t(m_model->rowCount()));
        for (int r = 0; r < m_model->rowCount(); ++r)
            m_keys.push_back(MakeKey(*m_model, r, column, m_collator));
    }
    // m_sorting and m_order let lessThan use the order passed here, whatever sortOrder() reports
    // while the base sort runs.
    m_sorting = true;
    m_order = order;
    QSortFilterProxyModel::sort(column, order);
    m_sorting = false;
    // Keys go after the sort, so later comparisons build their keys per call.
    m_keys.clear();
}

bool TorrentListProxy::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    if (!m_model) return QSortFilterProxyModel::lessThan(left, right);
    const Qt::SortOrder order = m_sorting ? m_order : sortOrder();
    const size_t a = size_t(left.row()), b = size_t(right.row());
    // Qt asks lessThan(right, left) for a descending sort; answer so that
    // the groups without a value stay last and ties keep the add order.
    if (a < m_keys.size() && b < m_keys.size())
        return order == Qt::DescendingOrder ? KeyBefore(m_keys[b], m_keys[a], order)
                                            : KeyBefore(m_keys[a], m_keys[b], order);
    // Rows without a precomputed key build both keys for this one compare.
    const Key l = MakeKey(*m_model, left.row(), left.column(), m_collator);
    const Key r = MakeKey(*m_model, right.row(), right.column(), m_collator);
    return order == Qt::DescendingOrder ? KeyBefore(r, l, order) : KeyBefore(l, r, order);
}

bool TorrentListProxy::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    // Child indexes, and every row when the model is of another type, are accepted; otherwise the
    // row's visible flag decides.
    if (sourceParent.isValid() || !m_model) return true;
    return m_model->IsRowVisible(sourceRow);
}
