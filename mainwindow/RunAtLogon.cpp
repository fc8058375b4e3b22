#include "RunAtLogon.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

QString AutostartFileName(const QString &programPath)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/") + QFileInfo(programPath).fileName() + QStringLiteral(".desktop");
}

QString DesktopExecQuote(const QString &programPath)
{
    // Inside double quotes the desktop entry format wants \ " ` $ escaped, and
    // a literal % doubled; the key's own escaping then doubles the backslashes
    // and spells line breaks and tabs as escapes, so no path ends the line.
    QString quoted;
    for (const QChar c : programPath) {
        if (c == '\\')
            quoted += QStringLiteral("\\\\\\\\");
        else if (c == '"' || c == '`' || c == '$')
            quoted += QStringLiteral("\\\\") + c;
        else if (c == '%')
            quoted += QStringLiteral("%%");
        else if (c == '\n')
            quoted += QStringLiteral("\\n");
        else if (c == '\r')
            quoted += QStringLiteral("\\r");
        else if (c == '\t')
            quoted += QStringLiteral("\\t");
        else
            quoted += c;
    }
    return '"' + quoted + '"';
}

QString AutostartExecLine(const QString &programPath)
{
    return DesktopExecQuote(programPath) + QStringLiteral(" -HIDE");
}

bool SetRunAtLogon(bool remove, const QString &programPath)
{
    const QString file = AutostartFileName(programPath);
    if (remove) return !QFile::exists(file) || QFile::remove(file);
    if (!QDir().mkpath(QFileInfo(file).absolutePath())) return false;
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return false;
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=Brambleworth\nExec=") +
                         AutostartExecLine(programPath) +
                         QStringLiteral("\nX-GNOME-Autostart-enabled=true\n");
    out.write(text.toUtf8());
    return out.commit();
}
