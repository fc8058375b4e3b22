#pragma once
// Keeps the torrent search's pages, their images and the per-site transforms
// in the user's own data folder: once per run a worker asks the vendor service
// for the pages' versions, fetches what is newer or missing, and the window
// thread stores the result.
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>

class QThread;
class TSearchSettingsObj;

namespace SearchCache {

inline constexpr const char *Base = "/search/v3/";
inline constexpr const char *ImageFolder = "/search/v3/i/";

// What one run may take from the service: a page, version or transform read
// into memory; one image written to the folder; and all the folder's files
// together. A transfer stops as it passes its limit and leaves no file.
inline constexpr qint64 MaxPageBytes = 8 * 1024 * 1024;
inline constexpr qint64 MaxImageBytes = 4 * 1024 * 1024;
inline constexpr qint64 MaxCacheBytes = 64 * 1024 * 1024;

struct TLimits
{
    qint64 image = MaxImageBytes;
    qint64 cache = MaxCacheBytes;
};

// "<user data>/Brambleworth/data/", created when missing.
QString DataFolder();

// The links of a page found by the three patterns, sorted, duplicates (in any
// letter case) dropped. A pattern whose closing character never follows ends
// its scan.
QStringList ExtractLinks(const QString &page);

// Where a link is kept: dataFolder + the one plain name that follows the
// image folder address; empty when the link is not under that folder or its
// remainder is not one safe file name.
QString LocalNameOf(const QString &link, const QString &imageFolderUrl, const QString &dataFolder);

// A version reply read as it comes: digits only, else -1 ("7\r\n" is -1).
int ReadVersion(const QByteArray &reply);

struct TStored
{
    QString searchPage, indexPage;
    int searchVersion = -1, indexVersion = -1;
};

struct TResult
{
    QString searchPage, indexPage; // fetched in this run; empty when not
    int searchVersion = -1, indexVersion = -1;
    int fetched = 0;      // files written
    QStringList failures; // one line per link that could not be had
};

// The whole run, synchronous; siteNames are the index sites' names.
TResult Refresh(const TStored &stored, const QStringList &siteNames, const QString &dataFolder,
                const std::atomic<bool> &shuttingDown, int connectTimeoutMs = 5000,
                int stallTimeoutMs = 10000, const TLimits &limits = {});

// Stores a run's pages and versions in settings and the two page caches.
void StoreResult(TSearchSettingsObj &settings, const TResult &result, const QString &dataFolder);

// The 23 index sites' names, in table order.
QStringList IndexSiteNames();

} // namespace SearchCache

// Runs the refresh on a thread of its own; finished() arrives on the thread
// that started it, after which the object may be deleted.
class TCheckSearchVersions : public QObject
{
    Q_OBJECT
public:
    TCheckSearchVersions(const SearchCache::TStored &stored, const QString &dataFolder,
                         QObject *parent = nullptr);
    ~TCheckSearchVersions() override;
    void Start();
    // Asks the worker to take no further link.
    void Stop() { m_shuttingDown = true; }

signals:
    void finished(const SearchCache::TResult &result);

private:
    SearchCache::TStored m_stored;
    QString m_dataFolder;
    std::atomic<bool> m_shuttingDown{false};
    QThread *m_thread = nullptr;
    SearchCache::TResult m_result;
};

Q_DECLARE_METATYPE(SearchCache::TResult)
