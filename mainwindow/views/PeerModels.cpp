#include "PeerModels.h"

#include "EngineRecords.h"
#include "RecordFields.h"
#include "ViewsCommon.h"

#include <QFileInfo>
#include <QStringList>
#include <cstddef>

namespace {
// Columns 1-45 map to the entry's fields in order.
const RecordField &PeerField(int column)
{
    return PeerInfoFields()[size_t(column - 1)];
}

bool ValidPeerColumn(int c)
{
    return c >= 0 && c < ConnectedPeersModel::ColumnCount;
}

struct AllPeersColumn
{
    const char *caption;
    int width;
};
const AllPeersColumn AllPeersColumns[AllPeersModel::ColumnCount] = {
    {"#", 60}, {"IP:Port", 256}, {"Flags", 200}, {"Failcount", 60}, {"Source", 220},
};
} // namespace

QString PeerFlagsText(qint32 flags)
{
    return PeerFlagTexts(flags).join(QLatin1Char(','));
}

QString PeerSourceText(qint32 source)
{
    return PeerSourceTexts(source).join(QLatin1Char(','));
}

QString PeerBandwidthStateText(qint32 state)
{
    return BandwidthStateText(state);
}

bool AsDatabasePresent(const QString &currentFolder, const QString &userDataFolder)
{
    const QString name = QStringLiteral("GeoIPASNum.dat");
    if (QFileInfo::exists(currentFolder + QLatin1Char('/') + name)) return true;
    return QFileInfo::exists(userDataFolder + QStringLiteral("/Brambleworth/") + name);
}

// ---------------------------------------------------------------------------

void ConnectedPeersModel::SetSource(const TPeerInfoList *peers)
{
    beginResetModel();
    m_peers = peers;
    m_rows = ConnectedPeerCount(peers);
    endResetModel();
}

QString ConnectedPeersModel::Caption(int column)
{
    if (column == 0) return QStringLiteral("ID");
    return ValidPeerColumn(column) ? QString::fromLatin1(PeerField(column).caption) : QString();
}

bool ConnectedPeersModel::HiddenAtStart(int column, bool asDatabasePresent)
{
    switch (column) {
    case 0:
    case 8:
    case 9:
    case 13:
    case 14:
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
    case 27:
    case 28:
    case 29:
    case 30:
    case 32:
    case 33:
    case 34:
    case 35:
    case 38:
    case 39:
        return true;
    case ColInetAsName:
    case ColInetAs:
        return !asDatabasePresent;
    default:
        return false;
    }
}

bool ConnectedPeersModel::IsRateColumn(int column)
{
    if (column < 1 || !ValidPeerColumn(column)) return false;
    switch (PeerField(column).offset) {
    case int(offsetof(TPeerInfoRec, up_speed)):
    case int(offsetof(TPeerInfoRec, down_speed)):
    case int(offsetof(TPeerInfoRec, payload_up_speed)):
    case int(offsetof(TPeerInfoRec, payload_down_speed)):
    case int(offsetof(TPeerInfoRec, remote_dl_rate)):
    case int(offsetof(TPeerInfoRec, download_rate_peak)):
    case int(offsetof(TPeerInfoRec, upload_rate_peak)):
        return true;
    default:
        return false;
    }
}

QVariant ConnectedPeersModel::Value(const TPeerInfoRec &entry, int row, int column)
{
    switch (column) {
    case 0:
        return row + 1;
    case 1:
        return PeerFlagsText(entry.flags);
    case 2:
        return PeerSourceText(entry.source);
    case 3:
        return PeerBandwidthStateText(entry.read_state);
    case 4:
        return PeerBandwidthStateText(entry.write_state);
    default:
        if (!ValidPeerColumn(column)) return {};
        return ReadField(&entry, PeerField(column));
    }
}

int ConnectedPeersModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int ConnectedPeersModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ConnectedPeersModel::data(const QModelIndex &index, int role) const
{
    if (!m_peers || !index.isValid() || index.row() >= m_rows) return {};
    if (role != Qt::DisplayRole) return {};
    QVariant v = Value(m_peers->peers[index.row()], index.row(), index.column());
    if (v.typeId() == QMetaType::QString) return OneLineText(v.toString());
    // Rates read as the torrent list's do, not as bare bytes per second.
    if (IsRateColumn(index.column())) return FormatRate(v.toDouble()) + QStringLiteral("/s");
    return v;
}

QVariant ConnectedPeersModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return Caption(section);
    return {};
}

// ---------------------------------------------------------------------------

void AllPeersModel::SetSource(const TFullPeerList *peers)
{
    beginResetModel();
    m_peers = peers;
    m_rows = FullPeerCount(peers);
    endResetModel();
}

QString AllPeersModel::Caption(int column)
{
    return column >= 0 && column < ColumnCount ? QString::fromLatin1(AllPeersColumns[column].caption)
                                               : QString();
}

int AllPeersModel::DefaultWidth(int column)
{
    return column >= 0 && column < ColumnCount ? AllPeersColumns[column].width : 0;
}

QString AllPeersModel::CellText(const TPeerListEntry &entry, int row, int column)
{
    switch (column) {
    case ColNumber:
        return QString::number(row + 1);
    case ColAddress:
        return OneLineText(FixedText(entry.address));
    case ColFlags:
        return entry.ban_state == 1 ? QStringLiteral("banned") : QStringLiteral("none");
    case ColFailcount:
        return QString::number(entry.fail_count);
    case ColSource:
        return PeerSourceText(entry.source);
    default:
        return {};
    }
}

int AllPeersModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int AllPeersModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant AllPeersModel::data(const QModelIndex &index, int role) const
{
    if (!m_peers || !index.isValid() || index.row() >= m_rows) return {};
    const TPeerListEntry &entry = m_peers->entries[index.row()];
    if (role == Qt::DisplayRole) return CellText(entry, index.row(), index.column());
    if (role == Qt::DecorationRole && index.column() == ColAddress && m_flags)
        return m_flags(entry.flag_image);
    return {};
}

QVariant AllPeersModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return Caption(section);
    return {};
}
