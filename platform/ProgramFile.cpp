/*
 * Maps the real program's path to its launcher by dropping the suffix, but only when that launcher
 * file exists.
 */
#include "ProgramFile.h"

#include <QCoreApplication>
#include <QFileInfo>

QString LauncherOf(const QString &programPath)
{
    const QLatin1String suffix(RealProgramSuffix);
    if (!programPath.endsWith(suffix)) return programPath;
    const QString launcher = programPath.chopped(suffix.size());
    return QFileInfo(launcher).isFile() ? launcher : programPath;
}

QString ProgramFilePath()
{
    return LauncherOf(QCoreApplication::applicationFilePath());
}
