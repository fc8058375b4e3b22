#pragma once
// The torrent search's own pages and the images of the data folder are served
// through a URL scheme of the program's own, never as file:/// addresses, so
// no page the search shows gains access to local files:
//   bwsearch:/search/v3/<token>.html   a page the program built
//   bwsearch:/search/v3/i/<name>       an image of the data folder
// Pages of other origins get nothing from the scheme.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <optional>

namespace SearchScheme {

inline constexpr const char *Name = "bwsearch";
// "bwsearch:/search/v3/".
QString BaseUrl();
// "bwsearch:/search/v3/i/": the data folder as the pages see it.
QString DataUrl();
bool IsSearchUrl(const QUrl &url);

} // namespace SearchScheme

// The pages built for the search and the data folder they may show images
// from. Used on the window thread only.
class TSearchPageStore
{
public:
    explicit TSearchPageStore(const QString &dataFolder, int keep = 32);

    // Keeps html under a new address (the oldest pages beyond keep are dropped).
    QUrl Publish(const QString &html);

    struct TReply
    {
        QByteArray mimeType;
        QByteArray body;
    };
    // What the scheme answers for url; nothing for anything it does not serve
    // (unknown pages, names that are not plain, files other than images).
    std::optional<TReply> Resolve(const QUrl &url) const;

private:
    QString m_dataFolder;
    int m_keep;
    QList<QPair<QString, QByteArray>> m_pages; // path, page; newest last
};
