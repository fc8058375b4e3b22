#pragma once
// The torrent list: one row per torrent, fourteen columns read from the
// torrent's latest status record whenever the view asks. The model owns the
// torrent records; a status reply refreshes its one row, never the whole list.
#include "TorrentViewSource.h"

#include <QAbstractTableModel>
#include <QCollator>
#include <QCollatorSortKey>
#include <QColor>
#include <QHash>
#include <QIcon>
#include <QSortFilterProxyModel>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <variant>
#include <vector>

class TorrentListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column
    {
        ColQueue,
        ColName,
        ColSize,
        ColDownloaded,
        ColUploaded,
        ColStarted,
        ColStatus,
        ColProgress,
        ColEta,
        ColDown,
        ColUp,
        ColHealth,
        ColSeeds,
        ColPeers,
        ColumnCount
    };
    enum Role
    {
        // The progress fraction clamped to 0..1, invalid without status.
        ProgressRole = Qt::UserRole + 1,
        // Whether the row has a status record.
        HasStatusRole
    };

    explicit TorrentListModel(QObject *parent = nullptr);
    ~TorrentListModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Takes the record; a second record with the same hash is refused (nullptr).
    TorrentViewSource *Add(std::unique_ptr<TorrentViewSource> torrent);
    // Takes many records in order, as one insertion of rows; records whose hash is
    // listed (or comes earlier in the batch) are refused and freed.
    void AddAll(std::vector<std::unique_ptr<TorrentViewSource>> torrents);
    // Frees the record; false when the hash is not listed.
    bool Remove(const QString &hash);
    void Clear();

    TorrentViewSource *Find(const QString &hash) const;
    TorrentViewSource *At(int row) const;
    // The Down and Up columns added up over every torrent (bytes per second):
    // what the status bar shows, so both read the same refresh's figures.
    std::pair<double, double> PayloadRates() const;
    int RowOf(const QString &hash) const;
    // The add order of a row: the final tie-break of every sort.
    quint64 Sequence(int row) const;

    // Goes up whenever a row is added, removed or changed, so that what is
    // derived from every row (the filter counts) is redone only after a change.
    quint64 Revision() const { return m_revision; }
    // Rows in each navigation filter (by the filter's number), kept as rows
    // are added, removed and told changed; FilterRevision goes up whenever
    // one of them moves, so a refresh that moved none refilters nothing.
    int FilterCount(int filter) const { return m_filterCounts[size_t(filter)]; }
    quint64 FilterRevision() const { return m_filterRevision; }

    // The record's status, times or texts changed: one dataChanged for its row.
    bool TorrentChanged(const QString &hash);
    // The same for a row the caller has already looked up.
    bool RowChanged(int row);
    // The same, told at the next turn of the event loop together with every
    // other row changed meanwhile: one signal per run of neighbouring rows
    // instead of one per row, as a refresh changes thousands of rows one reply
    // at a time. Rows added or removed first tell what is waiting.
    bool RowChangedSoon(int row);
    // Tells now what RowChangedSoon holds.
    void TellChanges();

    // The navigation bar's filters keep a visible flag per row.
    void SetRowVisible(int row, bool visible);
    bool IsRowVisible(int row) const;
    // Sets many rows' flags with one refilter: visible(row) answers 1 to show
    // the row, 0 to hide it, -1 to leave it as it is.
    void SetRowsVisible(const std::function<int(int row)> &visible);

    void SetSessionPaused(bool paused);
    bool SessionPaused() const { return m_sessionPaused; }
    // "Display Time Remaining" (true) or "Estimated Time of Arrival".
    void SetShowRemaining(bool showRemaining);
    // The row image of the "Name" column (scheduler on or off).
    void SetNameIcon(const QIcon &icon);
    bool ShowRemaining() const { return m_showRemaining; }

    // Texts and colours of one cell, as the row painting shows them.
    static QString CellText(const TorrentViewSource &t, int column, bool sessionPaused, bool showRemaining);
    // The engine's error text for the torrent; empty while it has none.
    static QString ErrorText(const TStatusCopy &s);
    static QString StatusText(const TStatusCopy &s, bool sessionPaused);
    static QColor StatusColor(const TStatusCopy &s, bool sessionPaused);
    static QString Caption(int column);
    static int DefaultWidth(int column);
    static Qt::Alignment HeaderAlignment(int column);
    static Qt::Alignment CellAlignment(int column);
    // The statistics column a header click sorts, -1 for none.
    static int StatsColumnFor(int listColumn);

signals:
    void torrentAdded(TorrentViewSource *torrent);
    void torrentAboutToBeRemoved(TorrentViewSource *torrent);
    void torrentChanged(TorrentViewSource *torrent);
    // Many at once, from TellChanges, in row order.
    void torrentsChanged(const std::vector<TorrentViewSource *> &torrents);
    void rowVisibilityChanged();

private:
    struct Row
    {
        std::unique_ptr<TorrentViewSource> torrent;
        quint64 sequence;
        bool visible = true;
        // The navigation filters the row was last counted in, one bit each.
        quint8 filters = 0;
    };
    void Reindex(int from);
    // Keeps the row among those that add to PayloadRates, or drops it, and
    // moves it between the filter counts its status now says.
    void NoteRow(Row &row);
    void Uncount(const Row &row);

    std::vector<Row> m_rows;
    // The rows with a payload rate above zero when last told, by add order
    // (the rows' own order): the sum need not read every idle row's record.
    std::map<quint64, const TorrentViewSource *> m_moving;
    std::array<int, 8> m_filterCounts{};
    quint64 m_filterRevision = 0;
    QHash<QString, int> m_positions;
    quint64 m_nextSequence = 1;
    quint64 m_revision = 0;
    std::vector<int> m_changedSoon;
    bool m_sessionPaused = false;
    bool m_showRemaining = true;
    QIcon m_nameIcon;
};

// Sorting and filtering of the list. It sorts only on request (header
// clicks), never on its own when a row changes; rows without status and
// values that are not numbers stay at the end in either direction, and equal
// rows keep their add order, so the order is a strict weak ordering.
class TorrentListProxy : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit TorrentListProxy(QObject *parent = nullptr);

    void setSourceModel(QAbstractItemModel *model) override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    // Re-reads the visible flags.
    void RefreshFilter();

    // The sort key of one row and column: group 0 has a value, 1 is a value
    // that is not a number, 2 is a row without status.
    struct Key
    {
        int group = 2;
        std::variant<long double, QCollatorSortKey> value{0.0L};
        quint64 sequence = 0;
    };
    static Key MakeKey(const TorrentListModel &model, int row, int column, const QCollator &collator);
    // True when a comes first in the list sorted by that order.
    static bool KeyBefore(const Key &a, const Key &b, Qt::SortOrder order);

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    TorrentListModel *m_model = nullptr;
    std::vector<Key> m_keys; // by source row, valid during sort()
    QCollator m_collator;
    bool m_sorting = false;
    Qt::SortOrder m_order = Qt::AscendingOrder;
};
