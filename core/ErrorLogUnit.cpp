#include "ErrorLogUnit.h"

#include "GlobalUnit.h"
#include "LogText.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
// A raw control byte in a log line would steer the terminal or editor that
// shows it; shown as "\xNN" it stays readable and harmless.
QString EscapeControls(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control && c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            out += QLatin1String("\\x") +
                   QString::number(c.unicode(), 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}
} // namespace

QString ClippedForLog(const QString &text, qsizetype maxChars)
{
    if (text.size() <= maxChars) return text;
    qsizetype keep = maxChars;
    if (keep > 0 && text.at(keep - 1).isHighSurrogate()) --keep; // never half a character
    return text.left(keep) + QStringLiteral("...(%1 more characters)").arg(text.size() - keep);
}

TFileLogFile::TFileLogFile(const QString &fileName, bool deleteFirst)
{
    m_fileName = fileName;
    if (QDir::isRelativePath(fileName)) {
        const QString appDir =
            QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
        m_fileName = appDir + '/' + fileName;
    }
    if (deleteFirst) QFile::remove(m_fileName);
}

QString TFileLogFile::Escape(const QString &text) const
{
    QString s = text;
    s.replace(QLatin1String("\r\n"), QLatin1String("<EOL>"));
    s.replace(QLatin1Char('\r'), QLatin1String("<CR>"));
    s.replace(QLatin1Char('\n'), QLatin1String("<LF>"));
    // Every other control character as "\xNN".
    return EscapeControls(s);
}

void TFileLogFile::WriteLine(const QString &message) noexcept
{
    try {
        QString line;
        if (AddTimeStamp) line = FormatAppDateTime(QDateTime::currentDateTime()) + ' ';
        const QString clipped = ClippedForLog(message, MaxLineChars);
        line += EscapeLineBreaks ? Escape(clipped) : EscapeControls(clipped);
        line += QLatin1String("\r\n");
        const QByteArray bytes = line.toUtf8();
        QMutexLocker lock(&m_lock);
        QFile f(m_fileName);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) {
            QDir().mkpath(QFileInfo(m_fileName).path());
            if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) return;
        }
        // One write call per line, so concurrent writers of other processes
        // never interleave inside a line either.
        f.write(bytes);
        f.close();
    } catch (...) {
    }
}

QString ErrorLogFileName()
{
    return UserDataFolder() + QStringLiteral("bw_error.log");
}

TFileLogFile &ErrorLog()
{
    static TFileLogFile log(ErrorLogFileName(), true);
    return log;
}
