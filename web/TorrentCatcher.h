#pragma once
// Catches ".torrent" downloads of the browser: offers them, saves them into
// the save folder under a checked name that overwrites nothing, checks that
// what arrived is not a web page, and hands the file to the intake. Other
// downloads are the browser's own and go to the user's download folder.
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>

class QWebEngineDownloadRequest;
class TBrowserArea;

class TTorrentCatcher : public QObject
{
    Q_OBJECT

public:
    explicit TTorrentCatcher(TBrowserArea &area);

    // The save folder caught torrents go to.
    QString SaveFolder() const;
    // Caught downloads still running.
    int Running() const { return int(m_running.size()); }

    // The profile's download request.
    void BrowserFileDownload(QWebEngineDownloadRequest *download);

signals:
    // A caught download ended: saved is its full path (empty when it failed
    // or was deleted), added whether it went to the intake.
    void caughtDownloadFinished(const QString &saved, bool added);

private:
    // The browser's own download, into the user's download folder.
    void AcceptOwnDownload(QWebEngineDownloadRequest *download);
    void StartUrlDownload(QWebEngineDownloadRequest *download, const QString &url);
    void DownloadStatus(QWebEngineDownloadRequest *download);
    void DownloadStateChanged(QWebEngineDownloadRequest *download);
    void IEDownloadComplete(const QString &path);

    TBrowserArea &m_area;
    QHash<QWebEngineDownloadRequest *, QElapsedTimer> m_running;
};
