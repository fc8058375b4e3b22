#pragma once
// Torrents entering the program: the two queueing operations every road ends
// in, the arguments of a command line, and the add replies that make the
// torrent's record and its list row.
#include "ReplyDispatch.h"
#include "WindowArea.h"

#include <QStringList>

class TorrentListModel;

class TIntakeArea : public TWindowArea
{
    Q_OBJECT

public:
    TIntakeArea(TWindowContext &context, TorrentListModel &torrents);

    void RegisterReplies();
    // savePath: where the torrent's data lies (a torrent just made is seeded from
    // its sources); empty: the default save folder.
    void QueueAddTorrent(const QString &fileName, const QString &savePath = QString());
    void QueueAddMagnet(const QString &uri);
    // Adds every torrent file and magnet link among the arguments; the rest is skipped.
    void QueueArguments(const QStringList &args);
    // "Recent Torrents": files added by hand, newest last.
    QStringList RecentFiles() const { return m_recentFiles; }

    void WMAddTorrent(TJobPtr &job);
    void WMAddMagnet(TJobPtr &job);
    void WMAddInfoHash(TJobPtr &job);

private:
    void AddTorrentRecord(const QString &hash, const QString &source, const char *handler);
    void AddRecentFile(const QString &fileName);

    TorrentListModel *m_torrentModel;
    QStringList m_recentFiles;
};
