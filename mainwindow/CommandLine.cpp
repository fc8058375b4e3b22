#include "CommandLine.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

bool HasSwitch(const QStringList &args, const QString &name)
{
    for (const QString &a : args)
        if (a.size() == name.size() + 1 && (a.at(0) == '-' || a.at(0) == '/') &&
            a.mid(1).compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QStringList AbsoluteArguments(const QStringList &args, const QString &dir)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    QStringList out;
    for (const QString &a : args) {
        const QString plain = RemoveQuotes(a);
        if (plain.isEmpty() || plain.startsWith('-') || scheme.match(plain).hasMatch() ||
            !QFileInfo(plain).isRelative())
            out << a;
        else
            out << QDir::cleanPath(QDir(dir).absoluteFilePath(plain));
    }
    return out;
}

QString RemoveQuotes(const QString &text)
{
    if (!text.startsWith('"')) return text;
    // The quoted part, with doubled quotes undoubled.
    QString out;
    for (int i = 1; i < text.size(); ++i) {
        if (text.at(i) == '"') {
            if (i + 1 < text.size() && text.at(i + 1) == '"') {
                out += '"';
                ++i;
                continue;
            }
            break;
        }
        out += text.at(i);
    }
    return out;
}

QString LocalPathOfFileUrl(const QString &text)
{
    if (!text.startsWith(QLatin1String("file://"), Qt::CaseInsensitive)) return {};
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile() || url.hasQuery() || url.hasFragment()) return {};
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0) return {};
    const QString path = url.path(QUrl::FullyDecoded);
    if (!path.startsWith('/') || path.contains(QChar(0))) return {};
    return path;
}

TArgumentKind ClassifyArgument(const QString &arg, QString &text)
{
    const QString plain = RemoveQuotes(arg);
    if (plain.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        // Desktop launchers hand over file URLs; only local ones name a file we can open.
        const QString path = LocalPathOfFileUrl(plain);
        if (path.contains(QLatin1String(".torrent"))) {
            text = path;
            return TArgumentKind::TorrentFile;
        }
        text.clear();
        return TArgumentKind::None;
    }
    if (arg.contains(QLatin1String(".torrent"))) {
        text = RemoveQuotes(arg);
        return TArgumentKind::TorrentFile;
    }
    if (arg.toLower().contains(QLatin1String("magnet:?xt=urn:btih:"))) {
        text = RemoveQuotes(arg);
        return TArgumentKind::MagnetLink;
    }
    text.clear();
    return TArgumentKind::None;
}

QStringList DdeOpenPaths(const QStringList &lines)
{
    QStringList out;
    for (QString line : lines) {
        if (!line.startsWith(QLatin1String("[Open("))) continue;
        const int open = line.indexOf('"');
        if (open < 0) continue;
        line.remove(0, open + 1);
        if (const int close = line.indexOf('"'); close >= 0) line.truncate(close);
        // The last ".torrent", so a folder named "my.torrents" never cuts the path short.
        const int ext = line.toLower().lastIndexOf(QLatin1String(".torrent"));
        if (ext > 0) out << line.left(ext + 8);
    }
    return out;
}
