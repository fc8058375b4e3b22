#include "StartupFiles.h"

#include "ErrorLogUnit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {
QFileInfoList FilesOf(const QString &folder, const QString &pattern)
{
    return QDir(folder).entryInfoList({pattern}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}
} // namespace

QStringList ConvertStartedFiles(const QString &folder)
{
    QStringList failed;
    for (const QFileInfo &info : FilesOf(folder, QStringLiteral("*.started"))) {
        QFile in(info.filePath());
        if (!in.open(QIODevice::ReadOnly)) {
            ErrorLog().Log("[FormShow] Cannot read %s: %s", info.filePath(), in.errorString());
            failed << info.fileName();
            continue;
        }
        const QString text = QString::fromUtf8(in.readAll()).trimmed();
        in.close();
        QSaveFile out(info.path() + '/' + info.completeBaseName() + QStringLiteral(".startup"));
        if (!out.open(QIODevice::WriteOnly) || out.write(("Started=" + text).toUtf8()) < 0 || !out.commit()) {
            ErrorLog().Log("[FormShow] Cannot write %s: %s", out.fileName(), out.errorString());
            failed << info.fileName();
            continue;
        }
        if (!QFile::remove(info.filePath())) {
            ErrorLog().Log("[FormShow] Cannot delete %s", info.filePath());
            failed << info.fileName();
        }
    }
    return failed;
}

QStringList RemoveOrphanStartupFiles(const QString &folder)
{
    QStringList failed;
    for (const QFileInfo &info : FilesOf(folder, QStringLiteral("*.startup"))) {
        if (QFileInfo::exists(info.path() + '/' + info.completeBaseName() + QStringLiteral(".torrent")))
            continue;
        if (!QFile::remove(info.filePath())) {
            ErrorLog().Log("[FormShow] Cannot delete %s", info.filePath());
            failed << info.fileName();
        }
    }
    return failed;
}
