#pragma once
// The connected-peers grid (46 columns over the torrent's connected-peer
// buffer, at most 200 rows) and the "All Peers" list (5 columns over the full
// peer list, at most 8000 rows). Both read the buffers in place; the selected
// torrent's record owns them, and the models are pointed at the new buffer
// whenever a reply replaces it.
#include "LibTorrentFlat.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <functional>

// "interesting,seed,upload_only": the set state bits in bit order.
QString PeerFlagsText(qint32 flags);
// "tracker,pex": the set source bits in bit order.
QString PeerSourceText(qint32 source);
// 1 "torrent", 2 "global", 3 "network", anything else "idle".
QString PeerBandwidthStateText(qint32 state);

// Whether "GeoIPASNum.dat" is in the current folder or in the program's
// folder under the user data folder (given, so tests can point it anywhere).
bool AsDatabasePresent(const QString &currentFolder, const QString &userDataFolder);

class ConnectedPeersModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int ColumnCount = 46;
    static constexpr int ColInetAsName = 24;
    static constexpr int ColInetAs = 25;

    using QAbstractTableModel::QAbstractTableModel;

    // The buffer is not owned; nullptr (or a count below 1) shows no rows.
    void SetSource(const TPeerInfoList *peers);
    const TPeerInfoList *Source() const { return m_peers; }

    static QString Caption(int column);
    static bool HiddenAtStart(int column, bool asDatabasePresent);
    // The columns of rates (bytes per second), shown as the torrent list shows rates.
    static bool IsRateColumn(int column);
    // Column 0 is the 1-based row number; others are the entry's fields.
    static QVariant Value(const TPeerInfoRec &entry, int row, int column);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    const TPeerInfoList *m_peers = nullptr;
    int m_rows = 0;
};

class AllPeersModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column
    {
        ColNumber,
        ColAddress,
        ColFlags,
        ColFailcount,
        ColSource,
        ColumnCount
    };

    using QAbstractTableModel::QAbstractTableModel;

    void SetSource(const TFullPeerList *peers);
    const TFullPeerList *Source() const { return m_peers; }
    // The country flag for an image index; none set means no image.
    void SetFlagProvider(std::function<QIcon(int)> provider) { m_flags = std::move(provider); }

    static QString Caption(int column);
    static int DefaultWidth(int column);
    static QString CellText(const TPeerListEntry &entry, int row, int column);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    const TFullPeerList *m_peers = nullptr;
    int m_rows = 0;
    std::function<QIcon(int)> m_flags;
};
