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
