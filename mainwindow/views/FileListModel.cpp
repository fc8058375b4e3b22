#include "FileListModel.h"

#include "CommaText.h"
#include "ViewsCommon.h"

#include <algorithm>
#include <iterator>

namespace {
struct FileColumn
{
    const char *caption;
    int width;
    Qt::Alignment align;
};
const FileColumn FileColumns[FileListModel::ColumnCount] = {
    {"Name", 316, Qt::AlignLeft},      {"Priority", 80, Qt::AlignHCenter}, {"Size", 120, Qt::AlignRight},
    {"Progress", 120, Qt::AlignRight}, {"First", 80, Qt::AlignRight},      {"Last", 80, Qt::AlignRight},
};

// The words of the files menu's priority entries, 0 to 7.
const char *const PriorityWords[] = {
    "Do not download", "Normal priority",    "Higher than normal", "Lower than medium",
    "Medium priority", "Higher than medium", "Lower than maximum", "Maximum priority",
};

bool ValidColumn(int c)
{
    return c >= 0 && c < FileListModel::ColumnCount;
}
} // namespace

std::vector<QStringList> SplitFileListRecords(const QString &text)
{
    // Scans items the way comma text reads them, so a quote only opens a
    // quoted item at the start of an item, as CommaText::Split sees it.
    std::vector<QStringList> records;
    const qsizetype n = text.size();
    qsizetype start = 0;
    qsizetype p = 0;
    bool itemStart = true;
    auto flush = [&](qsizetype end) { records.push_back(CommaText::Split(text.mid(start, end - start))); };
    while (p < n) {
        const QChar c = text[p];
        if (c == QChar(0)) break; // the engine's text ends at its first NUL
        if (c == u'\r' || c == u'\n') {
            flush(p);
            if (c == u'\r' && p + 1 < n && text[p + 1] == u'\n') ++p;
            start = ++p;
            itemStart = true;
            continue;
        }
        if (itemStart && c == u'"') {
            ++p;
            while (p < n && text[p] != QChar(0)) {
                if (text[p] == u'"') {
                    if (p + 1 < n && text[p + 1] == u'"') {
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                ++p;
            }
            continue; // itemStart stays true: what follows starts a new item
        }
        itemStart = c == u',' || c.unicode() <= u' ';
        ++p;
    }
    if (start < p) flush(p);
    return records;
}

int FileListModel::SetFileList(const QString &hash, const QString &text)
{
    if (text.isEmpty()) return int(m_files.size());
    std::vector<TorrentFileRow> files;
    const std::vector<QStringList> records = SplitFileListRecords(text);
    for (size_t i = 0; i < records.size(); ++i) {
        const QStringList &f = records[i];
        // A short record is a cut or broken line: skip it but keep counting,
        // so every later file still gets its own engine index.
        if (f.size() < 6) continue;
        files.push_back(TorrentFileRow{int(i), f[0], f[1], f[2], f[3], f[4], f[5]});
    }
    beginResetModel();
    m_hash = hash;
    m_files = std::move(files);
    endResetModel();
    return int(m_files.size());
}

void FileListModel::Clear()
{
    beginResetModel();
    m_hash.clear();
    m_files.clear();
    endResetModel();
}

QString FileListModel::Caption(int column)
{
    return ValidColumn(column) ? QString::fromLatin1(FileColumns[column].caption) : QString();
}

int FileListModel::DefaultWidth(int column)
{
    return ValidColumn(column) ? FileColumns[column].width : 0;
}

int FileListModel::PriorityColumnWidth(const QFontMetrics &font, int margin)
{
    int widest = 0;
    for (const char *word : PriorityWords)
        widest = std::max(widest, font.horizontalAdvance(QString::fromLatin1(word)));
    return std::max(DefaultWidth(ColPriority), widest + 2 * margin + 12);
}

Qt::Alignment FileListModel::Alignment(int column)
{
    return ValidColumn(column) ? FileColumns[column].align : Qt::AlignLeft;
}

QString FileListModel::PriorityText(const QString &priority)
{
    bool ok = false;
    const int p = priority.toInt(&ok);
    return ok && p >= 0 && p < int(std::size(PriorityWords)) ? QString::fromLatin1(PriorityWords[p])
                                                             : priority;
}

QString FileListModel::SizeText(const QString &bytes)
{
    bool ok = false;
    const qint64 n = bytes.toLongLong(&ok);
    return ok && n >= 0 ? FormatSize(n) : bytes;
}

QString FileListModel::ProgressText(const QString &done, const QString &size)
{
    bool okDone = false, okSize = false;
    const qint64 d = done.toLongLong(&okDone);
    const qint64 n = size.toLongLong(&okSize);
    if (!okDone || !okSize || d < 0 || n < 0) return done;
    // An empty file has nothing left to fetch.
    const double percent = n == 0 ? 100.0 : std::min(100.0, 100.0 * double(d) / double(n));
    return FormatFixed2(percent) + QLatin1Char('%');
}

int FileListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_files.size());
}

int FileListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant FileListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_files.size()) || !ValidColumn(index.column())) return {};
    const TorrentFileRow &f = m_files[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case ColName:
            return OneLineText(f.Name);
        case ColPriority:
            return PriorityText(f.Priority);
        case ColSize:
            return SizeText(f.Size);
        case ColProgress:
            return ProgressText(f.Progress, f.Size);
        case ColFirst:
            return f.First;
        case ColLast:
            return f.Last;
        }
        return {};
    case Qt::EditRole:
        // The engine's own texts: the priority digit and the byte counts.
        switch (index.column()) {
        case ColName:
            return f.Name;
        case ColPriority:
            return f.Priority;
        case ColSize:
            return f.Size;
        case ColProgress:
            return f.Progress;
        default:
            return data(index, Qt::DisplayRole);
        }
    case Qt::DecorationRole:
        if (index.column() == ColName && !m_nameIcon.isNull()) return m_nameIcon;
        return {};
    case Qt::CheckStateRole:
        if (index.column() != ColName) return {};
        return f.Priority == QLatin1String("0") ? Qt::Unchecked : Qt::Checked;
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Alignment(index.column()) | Qt::AlignVCenter);
    default:
        return {};
    }
}

bool FileListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::CheckStateRole || !index.isValid() || index.column() != ColName ||
        index.row() >= int(m_files.size()))
        return false;
    TorrentFileRow &f = m_files[size_t(index.row())];
    const int priority = value.value<Qt::CheckState>() == Qt::Unchecked ? 0 : 1;
    f.Priority = QString::number(priority);
    emit dataChanged(this->index(index.row(), 0), this->index(index.row(), ColumnCount - 1));
    emit filePriorityChanged(m_hash, f.FileIndex, priority);
    return true;
}

void FileListModel::SetPriorityText(int row, const QString &priority)
{
    if (row < 0 || row >= int(m_files.size())) return;
    m_files[size_t(row)].Priority = priority;
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

Qt::ItemFlags FileListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == ColName) f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::DisplayRole) return Caption(section);
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Alignment(section) | Qt::AlignVCenter);
    return {};
}
