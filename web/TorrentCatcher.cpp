#include "TorrentCatcher.h"

#include "BrowserArea.h"
#include "BrowserProfile.h"
#include "BrowserPrompter.h"
#include "BrowserRules.h"
#include "BrowserTab.h"
#include "ErrorLogUnit.h"
#include "settings/SettingsObjectsUnit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>

TTorrentCatcher::TTorrentCatcher(TBrowserArea &area) : QObject(&area), m_area(area)
{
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
    QString folder = s.savePath ? s.savePath() : QString();
    if (folder.isEmpty() && TSettingsObjects::Current()) folder = AddTorrentParamsObj().save_path;
    if (folder.isEmpty()) folder = TAddTorrentParamsObj::DefaultSavePath();
    return folder;
}

void TTorrentCatcher::BrowserFileDownload(QWebEngineDownloadRequest *download)
{
    // Decided here: a request nobody accepts is cancelled once this returns.
    TTabSheetEx *tab = m_area.TabOfPage(download->page());
    const QString url = download->url().toString(QUrl::FullyEncoded);
    QString torrentUrl = tab ? tab->TorrentUrl : QString();
    if (!url.isEmpty()) torrentUrl = url;
    if (tab) tab->TorrentUrl = torrentUrl;

    if (IsOfferedTorrentDownload(torrentUrl)) {
        TBrowserAnswer answer = TBrowserAnswer::Cancel;
        try {
            answer =
                m_area.Services().prompter->Ask(AddTorrentQuestion(torrentUrl), true, m_area.DialogParent());
        } catch (const std::exception &e) {
            ErrorLog().Log("[BrowserFileDownload] %s", QString::fromLocal8Bit(e.what()));
        }
        switch (answer) {
        case TBrowserAnswer::Yes:
            StartUrlDownload(download, torrentUrl);
            break;
        case TBrowserAnswer::Cancel:
            download->cancel();
            break;
        case TBrowserAnswer::No:
            AcceptOwnDownload(download);
            break;
        }
    } else {
        AcceptOwnDownload(download);
    }

    // A pop-up tab that only led to this download closes (never the last tab).
    if (tab && tab->History.isEmpty() &&
        (tab->Page->url().isEmpty() || tab->Page->url() == QUrl("about:blank")) && m_area.TabCount() > 1)
        m_area.CloseTab(tab);
}

void TTorrentCatcher::AcceptOwnDownload(QWebEngineDownloadRequest *download)
{
    download->accept();
    emit m_area.downloadStatusChanged(QStringLiteral("Saving \"%1\" into %2")
                                          .arg(download->downloadFileName(), download->downloadDirectory()));
}

void TTorrentCatcher::StartUrlDownload(QWebEngineDownloadRequest *download, const QString &url)
{
    const QString folder = SaveFolder();
    if (!QDir().mkpath(folder)) {
        ErrorLog().Log("[StartUrlDownload] cannot make the folder %s", folder);
        download->cancel();
        emit m_area.downloadStatusChanged(QStringLiteral("Cannot save into \"%1\".").arg(folder));
        return;
    }
    const QString path = UniqueFilePath(folder, TorrentFileNameFor(url));
    download->setDownloadDirectory(QFileInfo(path).absolutePath());
    download->setDownloadFileName(QFileInfo(path).fileName());
    QElapsedTimer clock;
    clock.start();
    m_running.insert(download, clock);
    connect(download, &QWebEngineDownloadRequest::receivedBytesChanged, this,
            [this, download] { DownloadStatus(download); });
    connect(download, &QWebEngineDownloadRequest::stateChanged, this,
            [this, download] { DownloadStateChanged(download); });
    download->accept();
}

void TTorrentCatcher::DownloadStatus(QWebEngineDownloadRequest *download)
{
    const auto it = m_running.constFind(download);
    if (it == m_running.constEnd()) return;
    emit m_area.downloadStatusChanged(
        DownloadStatusText(download->totalBytes(), download->receivedBytes(), it->elapsed()));
}

void TTorrentCatcher::DownloadStateChanged(QWebEngineDownloadRequest *download)
{
    const QWebEngineDownloadRequest::DownloadState state = download->state();
    if (state != QWebEngineDownloadRequest::DownloadCompleted &&
        state != QWebEngineDownloadRequest::DownloadCancelled &&
        state != QWebEngineDownloadRequest::DownloadInterrupted)
        return;
    if (!m_running.remove(download)) return;
    const QString path = QDir(download->downloadDirectory()).filePath(download->downloadFileName());
    if (state != QWebEngineDownloadRequest::DownloadCompleted) {
        const QString reason = download->interruptReasonString();
        ErrorLog().Log("[IEDownloadComplete] %s: %s", download->url().toString(), reason);
        emit m_area.downloadStatusChanged(QStringLiteral("Download failed: %1").arg(reason));
        emit caughtDownloadFinished(QString(), false);
        return;
    }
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
    if (LooksLikeWebPage(content)) {
        const QString name = QFileInfo(path).fileName();
        const TBrowserAnswer answer =
            m_area.Services().prompter->Ask(NotATorrentQuestion(name), true, m_area.DialogParent());
        if (answer == TBrowserAnswer::Yes) {
            QFile::remove(path);
            emit caughtDownloadFinished(QString(), false);
        } else {
            emit caughtDownloadFinished(path, false);
        }
        return;
    }
    if (m_area.Services().addTorrentFile) m_area.Services().addTorrentFile(path);
    emit caughtDownloadFinished(path, true);
}
