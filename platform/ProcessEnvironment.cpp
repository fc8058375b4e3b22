#include "ProcessEnvironment.h"

#include <QFile>

std::optional<QString> ProcessEnvironmentValue(pid_t pid, const QString &name)
{
    QFile f(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray prefix = name.toUtf8() + '=';
    for (const QByteArray &entry : f.readAll().split('\0'))
        if (entry.startsWith(prefix)) return QString::fromUtf8(entry.mid(prefix.size()));
    return std::nullopt;
}

std::optional<quint64> ProcessStartTime(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray s = f.readAll();
    // The name in parentheses may hold blanks; the fields after it are plain.
    const int close = s.lastIndexOf(')');
    if (close < 0) return std::nullopt;
    const QList<QByteArray> fields = s.mid(close + 2).split(' ');
    // starttime is field 22 of the line, the 20th after the name.
    if (fields.size() < 20) return std::nullopt;
    bool ok = false;
    const quint64 t = fields.at(19).toULongLong(&ok);
    return ok ? std::optional<quint64>(t) : std::nullopt;
}
