#include "StartupUpdate.h"

#include "DialogsUnit.h"
#include "DownloadFormUnit.h"
#include "ErrorLogUnit.h"
#include "ModalResults.h"
#include "MsgDlgUnit.h"
#include "UpdateCheck.h"
#include "VendorService.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

QString StartupOfferText(const QString &current, const QString &latest)
{
    QString text = UpdateCheck::OfferText(current, latest);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
    return QStringLiteral("\r") + text;
}

TStartupUpdateResult CheckUpdateAtStartup(const TStartupUpdateSeams &seams, int connectTimeoutMs,
                                          int totalTimeoutMs)
{
    TStartupUpdateResult result;
    if (!VendorService::IsConfigured()) return result; // nobody to ask: the start goes on quietly
    UpdateCheck::TCheckResult check;
    {
        QEventLoop loop;
        QThread *worker = QThread::create(
            [&] { check = UpdateCheck::FetchLatestVersion(true, connectTimeoutMs, totalTimeoutMs); });
        QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        worker->start();
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        worker->wait();
        delete worker;
    }
    if (!check.ok) {
        ErrorLog().Log("[CheckUpdateAtStartup] %s", check.error);
        return result;
    }
    try {
        const QString current = UpdateCheck::CurrentVersion();
        if (!check.reply.hasLine) return result; // an empty reply offers nothing
        if (!UpdateCheck::CompareVersions(check.reply.latestVersion, current)) return result;
        if (seams.playSound) seams.playSound();
        if (!seams.ask || !seams.ask(StartupOfferText(current, check.reply.latestVersion))) return result;
        const QString url = VendorService::Url(QString::fromLatin1(UpdateCheck::InstallerPath));
        const QString saved = seams.download ? seams.download(url, check.reply.latestVersion) : QString();
        if (saved.isEmpty()) return result;
        if (!check.reply.parameters.isEmpty())
            ErrorLog().Log("[CheckUpdateAtStartup] installer parameters from the service not used: %s",
                           check.reply.parameters);
        result.accepted = true;
        result.installerPath = saved;
        result.parameters = check.reply.parameters;
    } catch (const EConvertError &e) {
        ErrorLog().Log("[CheckUpdateAtStartup] %s: %s", "EConvertError", QString::fromUtf8(e.what()));
    }
    return result;
}

TStartupUpdateSeams DefaultStartupUpdateSeams(QWidget *owner)
{
    TStartupUpdateSeams seams;
    seams.ask = [owner](const QString &text) {
        TMsgDlgForm dlg(owner, QString(), TMsgDlgBtn::mbNo, TMsgDlgType::mtCustom,
                        MsgDlgButtons({TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}), 31);
        dlg.SetMessage(text);
        return dlg.exec() == ModalResultOf(TMsgDlgBtn::mbYes);
    };
    seams.download = [owner](const QString &url, const QString &latest) {
        TDownloadForm dlg(owner, url, latest);
        return dlg.exec() == mrOk ? dlg.TargetFile : QString();
    };
    return seams;
}
