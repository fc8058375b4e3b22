#pragma once
// Catches ".torrent" downloads of the browser: offers them, saves them into
// the save folder under a checked name that overwrites nothing (no larger
// than the engine reads, and under a temporary name until complete), checks
// that what arrived is not a web page, and hands the file to the intake.
// Other downloads are the browser's own: each is asked about (where, under
// which name, or not at all) before anything is written, one question at a
// time.
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

class QWebEngineDownloadRequest;
class QWebEnginePage;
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
    struct TCaught
    {
        QElapsedTimer clock;
        QString finalName; // the name it gets once complete
        bool tooLarge = false;
    };
    struct TWaiting
    {
        QPointer<QWebEnginePage> page;
        QUrl url;
        QString fileName;
    };

    void Decide(QWebEngineDownloadRequest *download);
    // The browser's own download, saved where the user says.
    void AcceptOwnDownload(QWebEngineDownloadRequest *download);
    void StartUrlDownload(QWebEngineDownloadRequest *download, const QString &url);
    void DownloadStatus(QWebEngineDownloadRequest *download);
    void DownloadStateChanged(QWebEngineDownloadRequest *download);
    void IEDownloadComplete(const QString &path);
    // Asks the page again for the first download that waited for its turn.
    void NextWaiting();

    TBrowserArea &m_area;
    QHash<QWebEngineDownloadRequest *, TCaught> m_running;
    // A question is open: downloads asked for meanwhile wait their turn.
    bool m_asking = false;
    QList<TWaiting> m_waiting;
};
