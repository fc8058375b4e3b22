/*
 * Routes every browser download through a question before anything is written. BrowserFileDownload
 * cancels the engine's request and queues it in m_waiting, and NextWaiting asks about one at a
 * time through Decide. An answered download is kept in m_answered and the page is asked for the
 * URL again. When that second request arrives within AnsweredForMs, it is matched by URL and
 * either caught as a torrent (StartUrlDownload) or saved where the user chose (AcceptOwnDownload).
 * Caught torrents are written under a ".part" name, watched for size in DownloadStatus, renamed in
 * DownloadStateChanged and checked in IEDownloadComplete before going to the intake; m_asking
 * keeps questions from overlapping, and m_ending, set by AreaEnding, stops every path from
 * reaching the area.
 */
#include "TorrentCatcher.h"

#include "BrowserArea.h"
#include "BrowserPage.h"
#include "BrowserProfile.h"
#include "BrowserPrompter.h"
#include "BrowserRules.h"
#include "ErrorLogUnit.h"
#include "LogText.h"
#include "PlainFileName.h"
#include "settings/SettingsObjectsUnit.h"

#include "LibTorrentFlat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>

TTorrentCatcher::TTorrentCatcher(TBrowserArea &area) : QObject(&area), m_area(area)
{
    // The callback may run after this object is gone; the guarded pointer is then null and no
    // connection is made.
    const QPointer<TTorrentCatcher> self(this);
    area.Profile().WhenMade([self](QWebEngineProfile *profile) {
        if (self)
            connect(profile, &QWebEngineProfile::downloadRequested, self.data(),
                    &TTorrentCatcher::BrowserFileDownload);
    });
}

QString TTorrentCatcher::SaveFolder() const
{
    const TBrowserServices &s = m_area.Services();
    // The services' savePath callback comes first, then the current settings' add-torrent save
    // path (only when settings exist), then the built-in default.
    QString folder = s.savePath ? s.savePath() : QString();
    if (folder.isEmpty() && TSettingsObjects::Current()) folder = AddTorrentParamsObj().save_path;
    if (folder.isEmpty()) folder = TAddTorrentParamsObj::DefaultSavePath();
    return folder;
}

void TTorrentCatcher::BrowserFileDownload(QWebEngineDownloadRequest *download)
{
    // Once the area ends, new requests are cancelled and never queued.
    if (m_ending) {
        download->cancel();
        return;
    }
    // One answered already comes back as it was answered.
    for (qsizetype i = 0; i < m_answered.size(); ++i) {
        // Expired answers are pruned on every request. removeAt(i--) keeps the index on the next
        // entry: removing entry 0 of two sets i to -1, and ++i makes it 0, the former entry 1.
        if (m_answered[i].clock.hasExpired(AnsweredForMs)) {
            LogDropped(m_answered[i].url, QStringLiteral("not asked for again after its answer"));
            m_answered.removeAt(i--);
            continue;
        }
        if (m_answered[i].url != download->url()) continue;
        // The match is taken out, so a third request for the same URL is asked about afresh.
        const TAnswered answered = m_answered.takeAt(i);
        if (!answered.torrentUrl.isEmpty())
            StartUrlDownload(download, answered.torrentUrl);
        else
            AcceptOwnDownload(download, answered.path);
        return;
    }

    // Nothing is written while the user decides: the engine would fill a
    // file of its own with the body meanwhile, however large. The request
    // ends now; once answered, the page is asked for it again.
    TTabSheetEx *tab = m_area.TabOfPage(download->page());
    // A non-empty download URL replaces the URL the tab remembered, and the tab keeps the result.
    const QString url = download->url().toString(QUrl::FullyEncoded);
    QString torrentUrl = tab ? tab->TorrentUrl : QString();
    if (!url.isEmpty()) torrentUrl = url;
    if (tab) tab->TorrentUrl = torrentUrl;
    // The torrent URL is kept only when IsOfferedTorrentDownload accepts it; empty means the
    // download is the browser's own.
    TWaiting waiting{download->page(), download->url(), download->suggestedFileName(),
                     IsOfferedTorrentDownload(torrentUrl) ? torrentUrl : QString(), tab};
    if (waiting.fileName.isEmpty()) waiting.fileName = download->downloadFileName();
    // The request is cancelled before the queue limit is checked, so even a dropped download
    // writes nothing.
    download->cancel();
    if (m_waiting.size() >= MaxWaiting) {
        LogDropped(waiting.url,
                   QStringLiteral("%1 downloads already wait for their question").arg(MaxWaiting));
        return;
    }
    m_waiting.append(waiting);
    // Queued, so the question opens after this handler has returned.
    QMetaObject::invokeMethod(this, &TTorrentCatcher::NextWaiting, Qt::QueuedConnection);
}

void TTorrentCatcher::LogDropped(const QUrl &url, const QString &why)
{
    ErrorLog().Log("[BrowserFileDownload] %s dropped: %s", ClippedForLog(url.toString(QUrl::FullyEncoded)),
                   why);
}

void TTorrentCatcher::NextWaiting()
{
    // A queued call that arrives while a question is open returns at once; the rescheduling after
    // Decide picks the queue up again.
    if (m_asking || m_ending || m_waiting.isEmpty()) return;
    const TWaiting next = m_waiting.takeFirst();
    m_asking = true;
    Decide(next);
    m_asking = false;
    // One item per call; each remaining item gets its own queued call.
    if (!m_waiting.isEmpty())
        QMetaObject::invokeMethod(this, &TTorrentCatcher::NextWaiting, Qt::QueuedConnection);
}

void TTorrentCatcher::Decide(const TWaiting &waiting)
{
    // With both torrentUrl and path left empty, the answer is to drop the download, and it is not
    // asked for again.
    TAnswered answered{waiting.url, QString(), QString(), {}};
    if (!waiting.torrentUrl.isEmpty()) {
        // Starts as Cancel, so a prompter exception counts as cancelled. Yes catches the torrent,
        // No falls back to the plain save question, and any other answer drops it.
        TBrowserAnswer answer = TBrowserAnswer::Cancel;
        try {
            answer = m_area.Services().prompter->Ask(AddTorrentQuestion(waiting.torrentUrl), true,
                                                     m_area.DialogParent());
        } catch (const std::exception &e) {
            ErrorLog().Log("[BrowserFileDownload] %s", QString::fromLocal8Bit(e.what()));
        }
        if (answer == TBrowserAnswer::Yes)
            answered.torrentUrl = waiting.torrentUrl;
        else if (answer == TBrowserAnswer::No)
            answered.path = AskOwnDownload(waiting);
    } else {
        answered.path = AskOwnDownload(waiting);
    }
    // The area may have begun ending while the question was open.
    if (m_ending) return;

    QWebEnginePage *page = waiting.page;
    // If the original page is gone, the active tab's page asks for the download instead.
    if (!page && m_area.ActiveTab()) page = m_area.ActiveTab()->Page;
    if (!answered.torrentUrl.isEmpty() || !answered.path.isEmpty()) {
        if (!page) {
            LogDropped(waiting.url, QStringLiteral("its page is gone"));
        } else {
            // The clock starts at the repeated request, so AnsweredForMs counts from here.
            answered.clock.start();
            m_answered.append(answered);
            // This new request comes back through BrowserFileDownload and matches the entry just
            // appended, by URL.
            page->download(waiting.url, waiting.fileName);
        }
    }

    // A pop-up tab that only led to this download closes (never the last tab).
    auto *tab = qobject_cast<TTabSheetEx *>(waiting.tab.data());
    // Only a tab with no history and an empty or blank page is closed, and only while another tab
    // remains.
    if (tab && tab->History.isEmpty() &&
        (tab->Page->url().isEmpty() || tab->Page->url() == QUrl("about:blank")) && m_area.TabCount() > 1)
        m_area.CloseTab(tab);
}

QString TTorrentCatcher::AskOwnDownload(const TWaiting &waiting)
{
    // The page only suggests a name: it is reduced to one plain name in the
    // save folder, and any other place is the user's, through "Save As...".
    const QString folder = SaveFolder();
    // The suggested name is reduced to a plain name (falling back to "download"), and
    // UniqueFilePath picks one not yet taken in the folder; only the file name is proposed.
    const QString name =
        QFileInfo(UniqueFilePath(folder, PlainFileName(waiting.fileName, QStringLiteral("download"))))
            .fileName();
    QString path;
    try {
        // A cancelled dialog or an exception leaves the path empty, which means not saved.
        path = m_area.Services().prompter->AskSaveDownload(folder, name, m_area.DialogParent());
    } catch (const std::exception &e) {
        ErrorLog().Log("[BrowserFileDownload] %s", QString::fromLocal8Bit(e.what()));
    }
    return path;
}

void TTorrentCatcher::AcceptOwnDownload(QWebEngineDownloadRequest *download, const QString &path)
{
    const QFileInfo target(path);
    if (!QDir().mkpath(target.absolutePath())) {
        ErrorLog().Log("[BrowserFileDownload] cannot make the folder %s", target.absolutePath());
        download->cancel();
        emit m_area.downloadStatusChanged(
            QStringLiteral("Cannot save into \"%1\".").arg(target.absolutePath()));
        return;
    }
    download->setDownloadDirectory(target.absolutePath());
    download->setDownloadFileName(target.fileName());
    // Completion clears the status line and an interruption is logged. The connection belongs to
    // this object, so AreaEnding's disconnect removes it.
    connect(download, &QWebEngineDownloadRequest::isFinishedChanged, this, [this, download] {
        if (download->state() == QWebEngineDownloadRequest::DownloadCompleted)
            emit m_area.downloadStatusChanged(QString());
        else if (download->state() == QWebEngineDownloadRequest::DownloadInterrupted)
            LogDropped(download->url(), download->interruptReasonString());
    });
    // Tracked so that AreaEnding can disconnect and cancel it.
    m_accepted.append(download);
    download->accept();
    emit m_area.downloadStatusChanged(QStringLiteral("Saving \"%1\" into %2")
                                          .arg(download->downloadFileName(), download->downloadDirectory()));
}

void TTorrentCatcher::StartUrlDownload(QWebEngineDownloadRequest *download, const QString &url)
{
    const QString folder = SaveFolder();
    // totalBytes is -1 while the size is unknown, so this only refuses an announced size;
    // DownloadStatus enforces the limit during the transfer.
    if (download->totalBytes() > LTF_MAX_TORRENT_FILE_BYTES) {
        ErrorLog().Log("[StartUrlDownload] %s: announced %s bytes, more than a torrent may have",
                       ClippedForLog(url), QString::number(download->totalBytes()));
        download->cancel();
        emit m_area.downloadStatusChanged(
            QStringLiteral("Download refused: larger than a torrent file may be."));
        emit caughtDownloadFinished(QString(), false);
        return;
    }
    if (!QDir().mkpath(folder)) {
        ErrorLog().Log("[StartUrlDownload] cannot make the folder %s", folder);
        download->cancel();
        emit m_area.downloadStatusChanged(QStringLiteral("Cannot save into \"%1\".").arg(folder));
        return;
    }
    // Written under a temporary name: nothing incomplete ever carries the
    // torrent's name, and a failure leaves nothing behind.
    const QString name = TorrentFileNameFor(url);
    // A name such as "x.torrent" is written as "x.torrent.part", or as a unique variant if that
    // already exists.
    const QString temporary = UniqueFilePath(folder, name + QStringLiteral(".part"));
    download->setDownloadDirectory(QFileInfo(temporary).absolutePath());
    download->setDownloadFileName(QFileInfo(temporary).fileName());
    TCaught caught;
    caught.clock.start();
    caught.finalName = name;
    // The m_running entry is what marks the download as caught; DownloadStatus and
    // DownloadStateChanged ignore any download without one.
    m_running.insert(download, caught);
    m_accepted.append(download);
    connect(download, &QWebEngineDownloadRequest::receivedBytesChanged, this,
            [this, download] { DownloadStatus(download); });
    connect(download, &QWebEngineDownloadRequest::totalBytesChanged, this,
            [this, download] { DownloadStatus(download); });
    connect(download, &QWebEngineDownloadRequest::stateChanged, this,
            [this, download] { DownloadStateChanged(download); });
    download->accept();
}

void TTorrentCatcher::AreaEnding()
{
    // The downloads' own ends come from the profile's destruction, after the
    // area's has begun: none may reach the area or this any more.
    m_ending = true;
    m_waiting.clear();
    m_answered.clear();
    for (const QPointer<QWebEngineDownloadRequest> &download : std::as_const(m_accepted)) {
        if (!download) continue;
        // Disconnected first, so the state changes caused by the cancel below reach none of the
        // handlers.
        download->disconnect(this);
        if (download->isFinished()) continue;
        download->cancel();
        // Only caught torrents have their working files removed; the browser's own downloads are
        // just cancelled.
        if (m_running.contains(download.data())) RemoveWorkingFiles(download.data());
    }
    m_accepted.clear();
    m_running.clear();
}

void TTorrentCatcher::RemoveWorkingFiles(QWebEngineDownloadRequest *download)
{
    // The browser may keep a working file beside the temporary name.
    const QDir dir(download->downloadDirectory());
    // The pattern matches the temporary name with any suffix, hidden and system files included.
    for (const QString &left : dir.entryList({download->downloadFileName() + QLatin1Char('*')},
                                             QDir::Files | QDir::Hidden | QDir::System))
        QFile::remove(dir.filePath(left));
}

void TTorrentCatcher::DownloadStatus(QWebEngineDownloadRequest *download)
{
    const auto it = m_running.find(download);
    if (m_ending || it == m_running.end()) return;
    // Either the bytes received or the announced total passing the limit is enough.
    if (download->receivedBytes() > LTF_MAX_TORRENT_FILE_BYTES ||
        download->totalBytes() > LTF_MAX_TORRENT_FILE_BYTES) {
        // Stopped as it passes what the engine would read anyway.
        if (!it->tooLarge) {
            // The flag makes the cancel happen once, and DownloadStateChanged reads it to report
            // the reason.
            it->tooLarge = true;
            download->cancel();
        }
        return;
    }
    emit m_area.downloadStatusChanged(
        DownloadStatusText(download->totalBytes(), download->receivedBytes(), it->clock.elapsed()));
}

void TTorrentCatcher::DownloadStateChanged(QWebEngineDownloadRequest *download)
{
    if (m_ending) return;
    const QWebEngineDownloadRequest::DownloadState state = download->state();
    // Only the end states go on; progress states return here.
    if (state != QWebEngineDownloadRequest::DownloadCompleted &&
        state != QWebEngineDownloadRequest::DownloadCancelled &&
        state != QWebEngineDownloadRequest::DownloadInterrupted)
        return;
    const auto it = m_running.constFind(download);
    if (it == m_running.constEnd()) return;
    // Copied before erasing, so a repeated end signal finds no entry and does nothing.
    const TCaught caught = *it;
    m_running.erase(it);
    const QString folder = download->downloadDirectory();
    const QString temporary = QDir(folder).filePath(download->downloadFileName());
    // The size on disk also catches an overrun that the progress signals did not show.
    const bool tooLarge = caught.tooLarge || QFileInfo(temporary).size() > LTF_MAX_TORRENT_FILE_BYTES;
    if (state != QWebEngineDownloadRequest::DownloadCompleted || tooLarge) {
        RemoveWorkingFiles(download);
        const QString reason = tooLarge
                                   ? QStringLiteral("larger than %1 bytes").arg(LTF_MAX_TORRENT_FILE_BYTES)
                                   : download->interruptReasonString();
        ErrorLog().Log("[IEDownloadComplete] %s: %s", ClippedForLog(download->url().toString()), reason);
        emit m_area.downloadStatusChanged(QStringLiteral("Download failed: %1").arg(reason));
        emit caughtDownloadFinished(QString(), false);
        return;
    }
    // The final name is made unique at rename time, so an existing torrent file is never
    // overwritten.
    const QString path = UniqueFilePath(folder, caught.finalName);
    if (!QFile::rename(temporary, path)) {
        ErrorLog().Log("[IEDownloadComplete] cannot rename %s to %s", temporary, path);
        // A failed rename leaves no temporary file behind.
        QFile::remove(temporary);
        emit caughtDownloadFinished(QString(), false);
        return;
    }
    // Done: its progress is no news any more.
    emit m_area.downloadStatusChanged(QString());
    IEDownloadComplete(path);
}

void TTorrentCatcher::IEDownloadComplete(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ErrorLog().Log("[IEDownloadComplete] cannot read %s: %s", path, file.errorString());
        emit caughtDownloadFinished(QString(), false);
        return;
    }
    const QByteArray content = file.readAll();
    file.close();
    // A web page is not handed to the intake. Yes deletes it; any other answer keeps the file and
    // reports it as saved but not added.
    if (LooksLikeWebPage(content)) {
        const QString name = QFileInfo(path).fileName();
        // m_asking is saved and restored around this question, so an enclosing question keeps its
        // state and queued downloads wait until it closes.
        const bool asking = m_asking;
        m_asking = true;
        const TBrowserAnswer answer =
            m_area.Services().prompter->Ask(NotATorrentQuestion(name), true, m_area.DialogParent());
        m_asking = asking;
        // When no outer question is open, downloads queued during this one are resumed.
        if (!m_asking && !m_waiting.isEmpty())
            QMetaObject::invokeMethod(this, &TTorrentCatcher::NextWaiting, Qt::QueuedConnection);
        if (answer == TBrowserAnswer::Yes) {
            QFile::remove(path);
            emit caughtDownloadFinished(QString(), false);
        } else {
            emit caughtDownloadFinished(path, false);
        }
        return;
    }
    // The intake callback is optional; the signal reports the file as added whether or not the
    // callback is set.
    if (m_area.Services().addTorrentFile) m_area.Services().addTorrentFile(path);
    emit caughtDownloadFinished(path, true);
}
