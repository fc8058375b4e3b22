#pragma once
// Catches ".torrent" downloads of the browser: offers them, saves them into
// the save folder under a checked name that overwrites nothing (no larger
// than the engine reads, and under a temporary name until complete), checks
// that what arrived is not a web page, and hands the file to the intake.
// Other downloads are the browser's own: each is asked about (where, under
// which name, or not at all), one question at a time.
// Nothing of a download is written before its question is answered: the
// engine's request is cancelled at once (the engine would fill a file of its
// own meanwhile), and an answered one is asked for again and taken as
// answered.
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
    // The area's destruction has begun: downloads still running end without
    // reaching it, and leave no file behind.
    void AreaEnding();

    // Downloads waiting for their question, at most; more are dropped.
    static constexpr int MaxWaiting = 20;
    // How long an answered download may take to be asked for again.
    static constexpr int AnsweredForMs = 60000;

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
        QString torrentUrl; // offered as a torrent when set
        QPointer<QWidget> tab;
    };
    // An answered download, taken as it when asked for again.
    struct TAnswered
    {
        QUrl url;
        QString torrentUrl; // a torrent to catch when set
        QString path;       // else the browser's own, saved here
        QElapsedTimer clock;
    };

    // Asks the first waiting download's question and asks the page for the
    // download again when the answer is to go ahead.
    void NextWaiting();
    void Decide(const TWaiting &waiting);
    // The browser's own download, saved where the user says (empty: not).
    QString AskOwnDownload(const TWaiting &waiting);
    void AcceptOwnDownload(QWebEngineDownloadRequest *download, const QString &path);
    void StartUrlDownload(QWebEngineDownloadRequest *download, const QString &url);
    void DownloadStatus(QWebEngineDownloadRequest *download);
    void DownloadStateChanged(QWebEngineDownloadRequest *download);
    void IEDownloadComplete(const QString &path);
    static void RemoveWorkingFiles(QWebEngineDownloadRequest *download);
    // One log line for a download that goes without being saved.
    static void LogDropped(const QUrl &url, const QString &why);

    TBrowserArea &m_area;
    QHash<QWebEngineDownloadRequest *, TCaught> m_running;
    // A question is open: downloads asked for meanwhile wait their turn.
    bool m_asking = false;
    bool m_ending = false;
    QList<TWaiting> m_waiting;
    QList<TAnswered> m_answered;
    // Every download accepted, so none reaches this once the area ends.
    QList<QPointer<QWebEngineDownloadRequest>> m_accepted;
};
