#include "SearchScheme.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

namespace SearchScheme {

namespace {
// Path-absolute, so a page's own links to them resolve to themselves.
const char *const PagePath = "/search/v3/";
const char *const ImagePath = "/search/v3/i/";
} // namespace

QString BaseUrl()
{
    return QStringLiteral("%1:%2").arg(QLatin1String(Name), QLatin1String(PagePath));
}

QString DataUrl()
{
    return QStringLiteral("%1:%2").arg(QLatin1String(Name), QLatin1String(ImagePath));
}

bool IsSearchUrl(const QUrl &url)
{
    return url.scheme() == QLatin1String(Name);
}

} // namespace SearchScheme

TSearchPageStore::TSearchPageStore(const QString &dataFolder, int keep)
    : m_dataFolder(dataFolder), m_keep(keep)
{
    if (!m_dataFolder.isEmpty() && !m_dataFolder.endsWith(QLatin1Char('/'))) m_dataFolder += QLatin1Char('/');
}

QUrl TSearchPageStore::Publish(const QString &html)
{
    const QString token = QUuid::createUuid().toString(QUuid::Id128);
    const QString path = QStringLiteral("search/v3/%1.html").arg(token);
    m_pages.append({path, html.toUtf8()});
    while (m_pages.size() > m_keep)
        m_pages.removeFirst();
    return QUrl(SearchScheme::BaseUrl() + token + QStringLiteral(".html"));
}

std::optional<TSearchPageStore::TReply> TSearchPageStore::Resolve(const QUrl &url) const
{
    if (!SearchScheme::IsSearchUrl(url) || !url.host().isEmpty()) return std::nullopt;
    QString path = url.path();
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    const QString images = QStringLiteral("search/v3/i/");
    if (path.startsWith(images)) {
        static const QRegularExpression plain(
            QStringLiteral(
                "^[A-Za-z0-9][A-Za-z0-9_ -]*(?:\\.[A-Za-z0-9_-]+)*\\.(png|gif|jpe?g|bmp|ico|css)$"),
            QRegularExpression::CaseInsensitiveOption);
        const QString name = path.mid(images.size());
        const QRegularExpressionMatch m = plain.match(name);
        if (!m.hasMatch() || m_dataFolder.isEmpty()) return std::nullopt;
        const QFileInfo file(m_dataFolder + name);
        const QString folder = QFileInfo(m_dataFolder).canonicalFilePath();
        if (!file.isFile() || !file.canonicalFilePath().startsWith(folder + QLatin1Char('/')))
            return std::nullopt;
        QFile f(file.filePath());
        if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
        static const QList<QPair<QString, QByteArray>> types = {
            {"png", "image/png"}, {"gif", "image/gif"},    {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"},
            {"bmp", "image/bmp"}, {"ico", "image/x-icon"}, {"css", "text/css"}};
        QByteArray mime = "application/octet-stream";
        for (const auto &t : types)
            if (m.captured(1).compare(t.first, Qt::CaseInsensitive) == 0) mime = t.second;
        return TReply{mime, f.readAll()};
    }
    for (const auto &page : m_pages)
        if (page.first == path) return TReply{"text/html;charset=UTF-8", page.second};
    return std::nullopt;
}
