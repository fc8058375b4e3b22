#pragma once
// Torrents entering the program: the two queueing operations every road ends
// in, the arguments of a command line, and the add replies that make the
// torrent's record and its list row.
#include "ReplyDispatch.h"
#include "WindowArea.h"

#include <QSet>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <optional>
#include <vector>

class TorrentListModel;
class TorrentViewSource;

class TIntakeArea : public TWindowArea
{
    Q_OBJECT

public:
    TIntakeArea(TWindowContext &context, TorrentListModel &torrents);
    ~TIntakeArea() override;

    void RegisterReplies();
    // savePath: where the torrent's data lies (a torrent just made is seeded from
    // its sources); empty: the default save folder.
    void QueueAddTorrent(const QString &fileName, const QString &savePath = QString());
    // The saved torrents at start: added in order, in batches with one engine call
    // and one reply each, into the default save folder.
    void QueueAddTorrents(const QStringList &fileNames);
    void QueueAddMagnet(const QString &uri);
    // Adds every torrent file and magnet link among the arguments; the rest is skipped.
    void QueueArguments(const QStringList &args);
    // "Recent Torrents": files added by hand, newest last.
    QStringList RecentFiles() const { return m_recentFiles; }

    void WMAddTorrent(TJobPtr &job);
    void WMAddTorrents(TJobPtr &job);
    void WMAddMagnet(TJobPtr &job);
    void WMAddInfoHash(TJobPtr &job);

    // The saved torrents' rows waiting for the next batch; they are listed
    // with the next row of any other kind at the latest.
    void ListHeldRows();

private:
    // held: the row may wait for the next batch.
    void AddTorrentRecord(const QString &hash, const QString &source, const char *handler, bool held = false);
    // The record and row of an add reply, or nullptr (refused, listed or failed,
    // logged). started: the first-seen date the job has read already.
    std::unique_ptr<TorrentViewSource> MakeRow(const QString &hash, const QString &source,
                                               const char *handler,
                                               std::optional<double> started = std::nullopt,
                                               const QString &startupError = QString());
    void AddRecentFile(const QString &fileName);

    TorrentListModel *m_torrentModel;
    QStringList m_recentFiles;
    // Asked once: the question makes the folder, and thousands of replies ask.
    QString m_torrentsFolder;
    // Every row added relays the whole list out once the window thread is
    // idle, so thousands of saved torrents coming back one reply at a time
    // are listed a batch per interval instead.
    std::vector<std::unique_ptr<TorrentViewSource>> m_heldRows;
    QSet<QString> m_heldHashes;
    QTimer m_heldRowsTimer;
};
