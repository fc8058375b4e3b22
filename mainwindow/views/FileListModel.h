#pragma once
// The "Torrent Files" list: one row per file of the selected torrent, filled
// from the engine's file-list text (one comma-text line of six fields per
// file). Ticking a row's box is the only way to ask for a priority change;
// filling the list never asks for one.
#include <QAbstractTableModel>
#include <QFontMetrics>
#include <QIcon>
#include <QStringList>
#include <vector>

struct TorrentFileRow
{
    int FileIndex = 0; // the file's index in the engine's calls
    QString Name;
    QString Priority;
    QString Size;
    QString Progress;
    QString First;
    QString Last;
};

// Splits the file-list text into records: line breaks end a record only
// outside double quotes, so a quoted name may hold commas, quotes and line
// breaks. Each record is split as comma text.
std::vector<QStringList> SplitFileListRecords(const QString &text);

class FileListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column
    {
        ColName,
        ColPriority,
        ColSize,
        ColProgress,
        ColFirst,
        ColLast,
        ColumnCount
    };

    using QAbstractTableModel::QAbstractTableModel;

    // Fills the list for the torrent. A record with fewer than six fields is
    // skipped, and the files after it keep their own indexes. Returns the
    // number of rows. Empty text changes nothing.
    int SetFileList(const QString &hash, const QString &text);
    void Clear();
    QString Hash() const { return m_hash; }
    const TorrentFileRow &File(int row) const { return m_files[size_t(row)]; }
    // The priority shown for a row (a priority command set it); asks for no job.
    void SetPriorityText(int row, const QString &priority);

    // What the page shows of the engine's texts: the priority by the files
    // menu's words, sizes as the torrent list writes them, progress as a
    // percentage of the file. A text that is no number shows as it came.
    static QString PriorityText(const QString &priority);
    static QString SizeText(const QString &bytes);
    static QString ProgressText(const QString &done, const QString &size);
    static QString Caption(int column);
    static int DefaultWidth(int column);
    // The Priority column: its default width, or room for the widest priority
    // word in the list's font with the cell's margins (margin: the style's).
    static int PriorityColumnWidth(const QFontMetrics &font, int margin);
    // The picture before each file's name.
    void SetNameIcon(const QIcon &icon) { m_nameIcon = icon; }
    static Qt::Alignment Alignment(int column);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    // The user ticked (1) or cleared (0) a file: the caller queues the job.
    void filePriorityChanged(const QString &hash, int fileIndex, int priority);

private:
    QString m_hash;
    QIcon m_nameIcon;
    std::vector<TorrentFileRow> m_files;
};
